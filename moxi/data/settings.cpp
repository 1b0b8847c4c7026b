#include "moxi/data/settings.h"

namespace moxi {

BbsSettings TheSettings;

}  // namespace moxi
