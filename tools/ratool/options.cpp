// ratool: a command's options through getopt_long.
#include <getopt.h>

#include <cctype>

#include "tools/ratool/ratool.h"

namespace ratool {

namespace {

// getopt would read "-5" as an option; a dash and a digit is a number here.
bool NegativeNumber(const std::string& a) {
  return a.size() > 1 && a[0] == '-' && std::isdigit(static_cast<unsigned char>(a[1]));
}

}  // namespace

bool Parsed::Has(const std::string& name) const { return values.count(name) != 0; }

std::string Parsed::Value(const std::string& name, const std::string& fallback) const {
  auto it = values.find(name);
  return it == values.end() ? fallback : it->second;
}

bool ParseArgs(const std::string& command, const Args& args, const std::vector<Option>& options, Parsed& out,
               std::string* error) {
  out = Parsed{};
  std::vector<option> table;
  for (size_t i = 0; i < options.size(); ++i)
    table.push_back({options[i].name, options[i].value ? required_argument : no_argument, nullptr,
                     static_cast<int>(i) + 2});
  table.push_back({"help", no_argument, nullptr, 'h'});
  table.push_back({nullptr, 0, nullptr, 0});

  // Numbers that look like options are held back and put in again in their place.
  const std::string hidden = "\x01";
  std::vector<std::string> words{"ratool " + command};
  for (const auto& a : args) words.push_back(NegativeNumber(a) ? hidden + a : a);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  auto operand = [&](const char* w) {
    std::string s = w;
    out.operands.push_back(s.rfind(hidden, 0) == 0 ? s.substr(hidden.size()) : s);
  };

  optind = 0;  // a fresh scan
  opterr = 0;
  int argc = static_cast<int>(argv.size()) - 1;
  // "-" first: operands come back in their order, mixed with the options.
  for (;;) {
    int longIndex = -1;
    int c = getopt_long(argc, argv.data(), "-:", table.data(), &longIndex);
    if (c == -1) break;
    if (c == 1) {
      operand(optarg);
    } else if (c == 'h') {
      out.help = true;
    } else if (c == ':') {
      *error = std::string(argv[optind - 1]) + " takes a value";
      return false;
    } else if (c == '?') {
      std::string word = argv[optind - 1];
      *error = "unknown option '" + word.substr(0, word.find('=')) + "' for " + command;
      return false;
    } else {
      out.values[options[static_cast<size_t>(c - 2)].name] = optarg ? optarg : "";
    }
  }
  for (int i = optind; i < argc; ++i) operand(argv[static_cast<size_t>(i)]);
  return true;
}

}  // namespace ratool
