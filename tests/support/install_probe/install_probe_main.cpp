// The Windows client and installation against servers of the build
// machine's tests, run under wine (in the tests' prefix) by the end-to-end
// tests: what the Windows build makes of what those servers send.
//   varnel_install_probe.exe fetch <url>
//       prints "ok " and the body, or "failed: " and the whole chain
//   varnel_install_probe.exe install <content server> <appdata>
//       installs the catalog's recommended entry from the content server
//       (which also stands in for the Fabric metadata service) into the
//       Minecraft folder <appdata>\.minecraft; prints "finished", or
//       "failed: " and the message the window would show
// Several commands may follow one another in one run. Text goes out as
// UTF-8. Exit code 0, or 2 when the arguments are wrong.

// Before windows.h, as libcurl's headers (through the client) want it.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>

#include "catalog/catalog.h"
#include "http/http_net_client.h"
#include "install/pipeline.h"
#include "platform/windows/text_conversion.h"

namespace {

using namespace varnel;
using platform::windows::to_utf8;

void say(const std::string& line) {
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

const SizeLimit probe_limit = SizeLimit::most(64 * 1024 * 1024, "a probe's body");

void fetch(const std::string& url) {
  auto client = build_http_client();
  if (!client) return say("failed: " + client.error().whole_chain());
  auto body = (*client)->fetch_bytes(url, probe_limit);
  say(body ? "ok " + *body : "failed: " + body.error().whole_chain());
}

void install(const std::string& server, const std::filesystem::path& appdata) {
  auto client = build_http_client({.fabric_meta_url = server});
  if (!client) return say("failed: " + client.error().whole_chain());
  auto bytes = (*client)->fetch_bytes(server + std::string(catalog_path),
                                      SizeLimit::most(catalog_size_limit, "an installer catalog"));
  if (!bytes) return say("failed: " + bytes.error().whole_chain());
  auto catalog = parse_catalog(*bytes);
  if (!catalog) return say("failed: " + catalog.error().whole_chain());
  auto recommended = std::find_if(catalog->versions.begin(), catalog->versions.end(),
                                  [](const VersionEntry& entry) { return entry.recommended; });
  VersionEntry entry = recommended != catalog->versions.end() ? *recommended : catalog->versions.front();
  auto [sender, receiver] = make_channel<InstallEvent>();
  run_install(entry, derive_paths(appdata / ".minecraft", appdata), **client, std::move(sender));
  std::string outcome = "failed: no final message";
  InstallEvent event;
  while (receiver.try_receive(event) == Received::message) {
    if (std::holds_alternative<install_event::Finished>(event)) outcome = "finished";
    if (auto* failed = std::get_if<install_event::Failed>(&event))
      outcome = "failed: " + failed->message.english();
  }
  say(outcome);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc;) {
    std::wstring command = argv[i];
    if (command == L"fetch" && i + 1 < argc) {
      fetch(to_utf8(argv[i + 1]));
      i += 2;
    } else if (command == L"install" && i + 2 < argc) {
      install(to_utf8(argv[i + 1]), std::filesystem::path(argv[i + 2]));
      i += 3;
    } else {
      say("usage: varnel_install_probe.exe (fetch <url> | install <content server> <appdata>)...");
      return 2;
    }
  }
  return 0;
}
