// The CONFIG.RA and MODEM.RA field tables, for the tools that show and set
// fields by name. A door reads its settings through the fields themselves
// and links none of this: the names are pointers, so a linked table would be
// relocated at every start, into a read-only page each door keeps for itself.
#include "moxi/data/config.h"

namespace moxi {

namespace {
const Field kConfigFields[] = {
    cfg::ConfigVersion,
    {"PagingStartSun", 595, 6, FieldType::Str},
    {"PagingStartMon", 601, 6, FieldType::Str},
    {"PagingStartTue", 607, 6, FieldType::Str},
    {"PagingStartWed", 613, 6, FieldType::Str},
    {"PagingStartThu", 619, 6, FieldType::Str},
    {"PagingStartFri", 625, 6, FieldType::Str},
    {"PagingStartSat", 631, 6, FieldType::Str},
    {"PagingEndSun", 637, 6, FieldType::Str},
    {"PagingEndMon", 643, 6, FieldType::Str},
    {"PagingEndTue", 649, 6, FieldType::Str},
    {"PagingEndWed", 655, 6, FieldType::Str},
    {"PagingEndThu", 661, 6, FieldType::Str},
    {"PagingEndFri", 667, 6, FieldType::Str},
    {"PagingEndSat", 673, 6, FieldType::Str},
    cfg::TextFileDir,
    cfg::MsgBaseDir,
    cfg::SystemDir,
    cfg::LogFileName,
    cfg::DirectScreen,
    cfg::SnowCheck,
    cfg::ControlXCommands,
    cfg::StatusForeground,
    cfg::StatusBackground,
    cfg::ChatForeground,
    cfg::ChatBackground,
    cfg::MultiLine,
    cfg::LogStyle,
    {"SysopKeyCommand1", 1552, 61, FieldType::Str},
    {"SysopKeyCommand2", 1613, 61, FieldType::Str},
    {"SysopKeyCommand3", 1674, 61, FieldType::Str},
    {"SysopKeyCommand4", 1735, 61, FieldType::Str},
    {"SysopKeyCommand5", 1796, 61, FieldType::Str},
    {"SysopKeyCommand6", 1857, 61, FieldType::Str},
    {"SysopKeyCommand7", 1918, 61, FieldType::Str},
    {"SysopKeyCommand8", 1979, 61, FieldType::Str},
    {"SysopKeyCommand9", 2040, 61, FieldType::Str},
    {"SysopKeyCommand10", 2101, 61, FieldType::Str},
    cfg::ShellSwap,
    cfg::SemaphoreDir,
};
const Field kModemFields[] = {modem::SendBreak, modem::ErrorFreeSuffix};
}  // namespace

const RecordFormat ConfigFormat{"CONFIG.RA", kConfigSize, kConfigFields,
                                sizeof(kConfigFields) / sizeof(kConfigFields[0])};
const RecordFormat ModemFormat{"MODEM.RA", kModemSize, kModemFields,
                               sizeof(kModemFields) / sizeof(kModemFields[0])};

}  // namespace moxi
