#include "moxi/terminal/translate.h"

namespace moxi {

bool BacktickCodes = true;
bool ControlCodes = true;
bool TextColours = true;
TranslateHooks Translator{};

}  // namespace moxi
