#include "moxi/data/session.h"

namespace moxi {

Session TheSession;

}  // namespace moxi
