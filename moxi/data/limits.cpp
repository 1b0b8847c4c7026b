#include "moxi/data/limits.h"

namespace moxi {

namespace {
const Field kLimitsFields[] = {
    limits::Security, limits::Minutes, limits::Ls300,   limits::Ls1200,  limits::Ls2400,  limits::Ls4800,
    limits::Ls7200,   limits::Ls9600,  limits::Ls12000, limits::Ls14400, limits::Ls16800, limits::Ls19200,
    limits::Ls38400,  limits::LsLocal, limits::Ls21600, limits::Ls24000, limits::Ls26400, limits::Ls28800,
    limits::Ls57600,  limits::LsOther, limits::Ls31200, limits::Ls33600,
};
}  // namespace

const RecordFormat LimitsFormat{"LIMITS.RA", kLimitsSize, kLimitsFields,
                                sizeof(kLimitsFields) / sizeof(kLimitsFields[0])};

}  // namespace moxi
