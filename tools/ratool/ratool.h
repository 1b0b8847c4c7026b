// ratool: makes, shows and edits the RemoteAccess files a door uses.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "moxi/data/record.h"

namespace ratool {

using Args = std::vector<std::string>;

// A command's option: --name, or --name VALUE / --name=VALUE.
struct Option {
  const char* name;
  bool value;
};

// A command line taken apart: operands in their order, options by name.
struct Parsed {
  Args operands;
  std::map<std::string, std::string> values;  // a flag has ""
  bool help = false;                          // --help
  bool Has(const std::string& name) const;
  std::string Value(const std::string& name, const std::string& fallback = "") const;
};

// Options anywhere among the operands, --opt=value, "--" ends the options;
// an argument such as -5 is a number, not an option. False with *error set.
bool ParseArgs(const std::string& command, const Args& args, const std::vector<Option>& options, Parsed& out,
               std::string* error);

struct Command {
  const char* name;
  const char* usage;  // arguments after the command name
  const char* help;
  std::vector<Option> options;
  int (*run)(const Parsed& args);  // exit code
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

int Fail(const std::string& message);  // prints "ratool: message", returns 2

int CmdDemo(const Parsed& args);
int CmdNew(const Parsed& args);
int CmdShow(const Parsed& args);
int CmdGet(const Parsed& args);
int CmdSet(const Parsed& args);
int CmdLevels(const Parsed& args);
int CmdDorInfo(const Parsed& args);
int CmdFormats(const Parsed& args);
std::string DorInfoText(const std::string& com, const std::string& name, long speed, int graphics, long security,
                        long timeLeft);
// Further commands declare their entry here and add one line to the table in main.cpp.
int CmdRal(const Parsed& args);
bool WriteDemoLanguage(const std::string& dir, std::string* error);  // LANGUAGE.RA + ENGLISH.RAL + TEXT/
// WELCOME.ANS, .AVT and .ASC in textDir (ending in a separator).
bool WriteDemoScreens(const std::string& textDir, std::string* error);

}  // namespace ratool
