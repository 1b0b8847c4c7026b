// ratool: makes, shows and edits the RemoteAccess files a door uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "moxi/data/record.h"

namespace ratool {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;  // arguments after the command name
  const char* help;
  int (*run)(const Args& args);  // args after the command name; exit code
};

// A file format ratool knows: one of the kit's field tables.
struct FormatInfo {
  const char* fileName;  // the name RemoteAccess gives the file
  const moxi::RecordFormat* format;
  bool records;  // a sequence of records rather than one image
};

const std::vector<FormatInfo>& Formats();
// By --format NAME (file name or format name), else by the file's own name.
const FormatInfo* FindFormat(const std::string& file, const std::string& formatOpt);

std::string ShowValue(const uint8_t* img, const moxi::Field& f);  // as `get` prints it
// Parses and stores a value; false with *error set when it does not fit the field.
bool SetValue(uint8_t* img, const moxi::Field& f, const std::string& value, std::string* error);

bool ReadFile(const std::string& path, std::vector<uint8_t>& out);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Takes "--name value" (or "--flag") out of args; false when absent.
bool TakeOption(Args& args, const std::string& name, std::string* value);
int Fail(const std::string& message);  // prints "ratool: message", returns 2

int CmdDemo(const Args& args);
int CmdNew(const Args& args);
int CmdShow(const Args& args);
int CmdGet(const Args& args);
int CmdSet(const Args& args);
int CmdLevels(const Args& args);
int CmdDorInfo(const Args& args);
int CmdFormats(const Args& args);
std::string DorInfoText(const std::string& com, const std::string& name, long speed, int graphics, long security,
                        long timeLeft);
// Further commands declare their entry here and add one line to the table in main.cpp.
int CmdRal(const Args& args);
bool WriteDemoLanguage(const std::string& dir, std::string* error);  // LANGUAGE.RA + ENGLISH.RAL

}  // namespace ratool
