#include "moxi/terminal/translate.h"

namespace moxi {

bool BacktickCodes = true;
bool ControlCodes = true;
bool TextColours = true;
seam::TranslateHooks seam::Translator{};

}  // namespace moxi
