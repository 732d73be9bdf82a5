// Prints the gettext template of the window's texts (a .pot file): each
// English text as a msgid, with its note for translators, and marked as a
// brace format where it has placeholders, so that msgfmt --check holds each
// translation to the same ones. With a file name, writes that file instead.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/window_texts.h"

namespace {

std::string quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '\n') {
      quoted += "\\n";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

std::string template_text() {
  std::ostringstream out;
  out << "# The texts of the Varnel Client Installer's window (see docs/translating.md).\n"
         "# The template is made from src/support/window_texts.cpp by\n"
         "# tools/translation_template; a catalog starts as a copy of it.\n"
         "msgid \"\"\n"
         "msgstr \"\"\n"
         "\"Project-Id-Version: Varnel Client Installer\\n\"\n"
         "\"MIME-Version: 1.0\\n\"\n"
         "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
         "\"Content-Transfer-Encoding: 8bit\\n\"\n";
  for (const varnel::TextEntry& entry : varnel::window_text_table()) {
    out << "\n";
    if (!entry.note.empty()) out << "#. " << entry.note << "\n";
    if (entry.english.find('{') != std::string_view::npos) out << "#, python-brace-format\n";
    out << "msgid " << quoted(entry.english) << "\n";
    out << "msgstr \"\"\n";
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string text = template_text();
  if (argc < 2) {
    std::cout << text;
    return std::cout.good() ? 0 : 1;
  }
  std::ofstream file(argv[1], std::ios::binary);
  file << text;
  file.close();
  if (!file) {
    std::fprintf(stderr, "couldn't write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
