// EXITINFO.BBS: the caller's session as RemoteAccess hands it to a door.
// The image is written back whole, so bytes we never interpret survive.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/data/record.h"
#include "moxi/data/session.h"

namespace moxi {

inline constexpr size_t kExitInfoSize = 2363;

namespace ei {
inline constexpr Field LineSpeed{"LineSpeed", 0, 2, FieldType::U16};
inline constexpr Field TotalCalls{"TotalCalls", 2, 4, FieldType::S32};
inline constexpr Field LastCaller{"LastCaller", 6, 36, FieldType::Str};
inline constexpr Field UserName{"UserName", 241, 36, FieldType::Str};
inline constexpr Field Location{"Location", 277, 26, FieldType::Str};
inline constexpr Field AddressLine1{"AddressLine1", 354, 51, FieldType::Str};
inline constexpr Field AddressLine2{"AddressLine2", 405, 51, FieldType::Str};
inline constexpr Field AddressLine3{"AddressLine3", 456, 51, FieldType::Str};
inline constexpr Field Handle{"Handle", 507, 36, FieldType::Str};
inline constexpr Field Comment{"Comment", 543, 81, FieldType::Str};
inline constexpr Field DataPhone{"DataPhone", 628, 16, FieldType::Str};
inline constexpr Field VoicePhone{"VoicePhone", 644, 16, FieldType::Str};
inline constexpr Field LastCallTime{"LastCallTime", 660, 6, FieldType::Str};
inline constexpr Field LastCallDate{"LastCallDate", 666, 9, FieldType::Str};
inline constexpr Field Attributes{"Attributes", 675, 1, FieldType::Bits};
inline constexpr Field Attributes2{"Attributes2", 676, 1, FieldType::Bits};
inline constexpr Field FlagSetA{"FlagSetA", 677, 1, FieldType::Bits};
inline constexpr Field FlagSetB{"FlagSetB", 678, 1, FieldType::Bits};
inline constexpr Field FlagSetC{"FlagSetC", 679, 1, FieldType::Bits};
inline constexpr Field FlagSetD{"FlagSetD", 680, 1, FieldType::Bits};
inline constexpr Field NetmailCredit{"NetmailCredit", 681, 4, FieldType::S32};
inline constexpr Field MsgsPosted{"MsgsPosted", 689, 2, FieldType::U16};
inline constexpr Field SecurityLevel{"SecurityLevel", 691, 2, FieldType::U16};
inline constexpr Field HighRead{"HighRead", 693, 4, FieldType::S32};
inline constexpr Field TimesCalled{"TimesCalled", 697, 4, FieldType::S32};
inline constexpr Field Uploads{"Uploads", 701, 4, FieldType::S32};
inline constexpr Field Downloads{"Downloads", 705, 4, FieldType::S32};
inline constexpr Field UploadKb{"UploadKb", 709, 4, FieldType::S32};
inline constexpr Field DownloadKb{"DownloadKb", 713, 4, FieldType::S32};
inline constexpr Field MinutesUsedToday{"MinutesUsedToday", 721, 2, FieldType::S16};
inline constexpr Field ScreenLength{"ScreenLength", 723, 2, FieldType::U16};
inline constexpr Field UserGroup{"UserGroup", 726, 2, FieldType::U16};
inline constexpr Field FirstCallDate{"FirstCallDate", 1128, 9, FieldType::Str};
inline constexpr Field BirthDate{"BirthDate", 1137, 9, FieldType::Str};
inline constexpr Field SubscriptionDate{"SubscriptionDate", 1146, 9, FieldType::Str};
inline constexpr Field LanguageNo{"LanguageNo", 1156, 1, FieldType::U8};
inline constexpr Field DateFormat{"DateFormat", 1157, 1, FieldType::U8};
inline constexpr Field ForwardTo{"ForwardTo", 1158, 36, FieldType::Str};
inline constexpr Field MsgArea{"MsgArea", 1194, 2, FieldType::U16};
inline constexpr Field FileArea{"FileArea", 1196, 2, FieldType::U16};
inline constexpr Field DefaultProtocol{"DefaultProtocol", 1198, 1, FieldType::Char};
inline constexpr Field FileGroup{"FileGroup", 1199, 2, FieldType::U16};
inline constexpr Field Sex{"Sex", 1202, 1, FieldType::U8};
inline constexpr Field MsgGroup{"MsgGroup", 1207, 2, FieldType::U16};
inline constexpr Field EventStatus{"EventStatus", 1257, 1, FieldType::U8};
inline constexpr Field EventStartTime{"EventStartTime", 1258, 6, FieldType::Str};
inline constexpr Field EventErrorlevel{"EventErrorlevel", 1264, 1, FieldType::U8};
inline constexpr Field TimeLeft{"TimeLeft", 1293, 2, FieldType::U16};
inline constexpr Field UserRecordNo{"UserRecordNo", 1299, 2, FieldType::S16};
inline constexpr Field SysopPages{"SysopPages", 1303, 2, FieldType::U16};
inline constexpr Field DownloadLimit{"DownloadLimit", 1305, 2, FieldType::U16};
inline constexpr Field TimeOfCreation{"TimeOfCreation", 1307, 6, FieldType::Str};
inline constexpr Field WantsChat{"WantsChat", 1317, 1, FieldType::Bool};
inline constexpr Field ErrorFreeConnect{"ErrorFreeConnect", 1971, 1, FieldType::Bool};
inline constexpr Field SysopNext{"SysopNext", 1972, 1, FieldType::Bool};
inline constexpr Field EmsiSession{"EmsiSession", 1973, 1, FieldType::Bool};
inline constexpr Field EmsiText4{"EmsiText4", 2097, 41, FieldType::Str};
inline constexpr Field EmsiText5{"EmsiText5", 2138, 41, FieldType::Str};
inline constexpr Field StatusPage{"StatusPage", 2263, 1, FieldType::U8};
inline constexpr Field RipGraphics{"RipGraphics", 2276, 1, FieldType::U8};}  // namespace ei

extern const RecordFormat ExitInfoFormat;

// Reads the file into the image and the session from it.
void LoadExitInfo();
// Stores the session into the image and writes the image; with toDisk, onto
// the disk before it returns (for a change the caller is told of while the
// door may still be ended without a chance to write). A failure ends the
// door, and nothing is written again.
void SaveExitInfo(bool toDisk = false);
// The three lines (and bells) that say EXITINFO.BBS cannot be written.
void ShowExitInfoUnwritable();

// The session's fields from an EXITINFO.BBS image, and back into it. Only
// fields whose value differs from the image's are stored, so every byte of a
// field the door did not change stays as the BBS wrote it.
void SessionFromExitInfo(const uint8_t* img, Session& s);
void SessionIntoExitInfo(const Session& s, uint8_t* img);

}  // namespace moxi
