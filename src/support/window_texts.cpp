#include "support/window_texts.h"

#include <algorithm>

#include "support/error.h"

namespace varnel {
namespace {

// Product names ("Varnel Client", "Minecraft", "Fabric") and file names stay
// as they are in every language.
constexpr TextEntry table[] = {
    {Text::window_title, "Varnel Client Installer",
     "The window's title, in its title bar and as the heading at its top."},
    {Text::subtitle, "Installs Varnel Client into the official Minecraft launcher.",
     "Under the title. \"Varnel Client\" is the modpack's name."},
    {Text::footer_agreement, "By installing you agree to our",
     "The footer is one sentence in five pieces: this text, the link \"Terms of Service\", the text "
     "\"and\", the link \"Privacy Policy\" and the text \".\". Each piece may be reworded so that the "
     "sentence reads well; the two links keep their order."},
    {Text::terms_of_service, "Terms of Service", "A link in the footer sentence."},
    {Text::footer_and, "and", "Between the two links of the footer sentence."},
    {Text::privacy_policy, "Privacy Policy", "A link in the footer sentence."},
    {Text::footer_end, ".", "The end of the footer sentence, after the second link."},
    {Text::minecraft_folder, "Minecraft folder:", "Followed on the same line by the folder's path."},
    {Text::change_folder, "Change folder…", "A button that opens the system's folder picker."},
    {Text::folder_picker_title, "Select your Minecraft folder (the one with launcher_profiles.json)",
     "The title of the system's folder picker."},
    {Text::minecraft_version, "Minecraft version",
     "The caption beside the list of Minecraft versions to choose from."},
    {Text::recheck, "Re-check",
     "A button under a warning: looks at the Minecraft folder and the launcher again."},
    {Text::install, "Install", "The main button when the modpack was never installed."},
    {Text::update_to, "Update to {0}",
     "The main button when an earlier installation is found; {0} is the modpack's version, such as 2.4.0."},
    {Text::warning_hint, "Fix the warning above — or pick your Minecraft folder with “Change folder…”.",
     "In small type under the disabled main button while a warning is shown. “Change folder…” is the "
     "button's text, quoted."},
    {Text::loading_versions, "Loading versions…",
     "While the list of Minecraft versions is fetched, beside a turning spinner."},
    {Text::startup_failed, "Couldn't start up:", "In red, above the reason the program cannot go on."},
    {Text::starting, "Starting…", "The first status of an installation."},
    {Text::percent_done, "{0}%", "Inside the progress bar; {0} is a whole number from 0 to 100."},
    {Text::progress_name, "Progress", "Spoken by screen readers as the progress bar's name."},
    {Text::busy_name, "Busy", "Spoken by screen readers as the spinner's name."},
    {Text::press_action, "Press",
     "Spoken by screen readers as what pressing a button does (its default action); use the word Windows "
     "uses for buttons in the language."},
    {Text::jump_action, "Jump",
     "Spoken by screen readers as what clicking a link does; use the word Windows uses for links."},
    {Text::open_action, "Open",
     "Spoken by screen readers as what clicking the closed list of versions does."},
    {Text::close_action, "Close",
     "Spoken by screen readers as what clicking the open list of versions does."},
    {Text::select_action, "Select",
     "Spoken by screen readers as what clicking a version in the open list does."},
    {Text::done, "Done! Open the Minecraft launcher, choose “Varnel Client”, and click Play.",
     "In green when the installation has finished. “Varnel Client” is the name of the installation in "
     "the launcher, and Play the launcher's button: use the launcher's word for it."},
    {Text::retry, "Retry", "A button under a failure: back to the form, to try again."},
    {Text::launcher_never_run, "Run the Minecraft launcher once and sign in, then run this installer again.",
     "A warning: the Minecraft folder does not look like one the launcher has used."},
    {Text::launcher_running, "Close the Minecraft launcher before installing.", "A warning."},
    {Text::appdata_missing, "APPDATA is not set — this installer runs on Windows.",
     "APPDATA is the name of a setting of Windows; keep it as it is."},
    {Text::startup_worker_stopped, "Startup worker stopped unexpectedly.",
     "The part of the program that fetches the versions ended without an answer."},
    {Text::checking_installation, "Checking your Minecraft installation…", "A status of the installation."},
    {Text::installing_fabric, "Installing Fabric…",
     "A status of the installation. Fabric is the mod loader, a product name."},
    {Text::downloading_modpack, "Downloading the modpack…", "A status of the installation."},
    {Text::reading_modpack, "Reading the modpack…", "A status of the installation."},
    {Text::downloading_mods, "Downloading mods… ({0}/{1})",
     "A status of the installation; {0} is the number of the mod being downloaded, {1} how many there are."},
    {Text::applying_configuration, "Applying configuration…",
     "A status of the installation: the modpack's settings files are copied."},
    {Text::adding_installation, "Adding the Varnel Client installation…",
     "A status of the installation: the installation is added to the launcher."},
    {Text::launcher_running_at_install, "Close the Minecraft launcher before installing, then try again.",
     "An installation failed because the launcher is running."},
    {Text::fabric_failed, "Couldn't set up Fabric. Check your connection and retry.",
     "An installation failed. Fabric is the mod loader, a product name."},
    {Text::modpack_download_failed, "Couldn't download the modpack. Check your connection and retry.",
     "An installation failed."},
    {Text::modpack_corrupted, "The modpack download was corrupted. Please retry.", "An installation failed."},
    {Text::modpack_unreadable, "The modpack file was unreadable.", "An installation failed."},
    {Text::manifest_missing, "The modpack is missing its manifest.",
     "An installation failed: the modpack lacks the list of its files."},
    {Text::unsafe_path, "The modpack contains an unsafe file path and was rejected: {0}",
     "An installation failed; {0} is the path found in the modpack."},
    {Text::mod_without_url, "Mod {0} has no download URL.",
     "An installation failed; {0} is the mod's path, such as mods/sodium.jar."},
    {Text::mod_download_failed, "Couldn't download {0}. Check your connection and retry.",
     "An installation failed; {0} is the mod's path, such as mods/sodium.jar."},
    {Text::mod_corrupted, "A mod download was corrupted ({0}). Please retry.",
     "An installation failed; {0} is the mod's path, such as mods/sodium.jar."},
    {Text::file_unreadable, "Couldn't read {0}.",
     "An installation failed; {0} is a file name of the launcher's, such as launcher_profiles.json."},
    {Text::installation_stopped, "The installation stopped unexpectedly. Please retry.",
     "An installation failed for a reason of the program's own."},
    {Text::another_installation,
     "Another installation into this folder is running. Wait for it to finish, then retry.",
     "An installation failed because a second window of the installer is installing at the same time."},
    {Text::state_folder_link,
     "VarnelClient\\.varnelclient is a link to another folder. Delete the link (the folder it leads to stays "
     "as it is), then retry.",
     "An installation failed: the installer's own folder is a shortcut (a link) to a folder elsewhere. "
     "VarnelClient\\.varnelclient is a folder name; keep it as it is."},
    {Text::state_folder_unusable,
     "The installer couldn't use its folder VarnelClient\\.varnelclient, so nothing was changed. Make sure "
     "you may write to that folder and that install.lock in it is an ordinary file, then retry.",
     "An installation failed before it changed anything. VarnelClient\\.varnelclient and install.lock are "
     "names of a folder and a file; keep them as they are."},
    {Text::not_enough_space, "There isn't enough space on {0} — free up {1} there, then retry.",
     "An installation stopped before it changed anything; {0} is the drive, such as C:, {1} how much to "
     "free, such as 230 MB."},
    {Text::disk_full, "{0} is full — free up some space there, then retry.",
     "An installation failed while writing; {0} is the drive, such as C:."},
};

constexpr bool in_order() {
  for (std::size_t i = 0; i < std::size(table); ++i) {
    if (static_cast<std::size_t>(table[i].text) != i) return false;
  }
  return true;
}
static_assert(in_order(), "the table lists every text once, in the order of Text");
static_assert(std::size(table) == static_cast<std::size_t>(Text::disk_full) + 1,
              "the table lists every text");

}  // namespace

std::span<const TextEntry> window_text_table() { return table; }

std::string_view english_of(Text text) { return table[static_cast<std::size_t>(text)].english; }

std::string fill_placeholders(std::string_view pattern, std::span<const std::string> values) {
  std::string filled;
  filled.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    bool doubled = i + 1 < pattern.size() && pattern[i + 1] == c;
    if ((c == '{' || c == '}') && doubled) {
      filled += c;
      ++i;
      continue;
    }
    if (c == '{') {
      std::size_t close = pattern.find('}', i);
      std::string_view digits =
          close == std::string_view::npos ? std::string_view() : pattern.substr(i + 1, close - i - 1);
      bool number = !digits.empty() && digits.size() <= 2 &&
                    std::ranges::all_of(digits, [](char d) { return d >= '0' && d <= '9'; });
      if (number) {
        std::size_t index = static_cast<std::size_t>(std::stoul(std::string(digits)));
        if (index < values.size()) {
          filled += values[index];
          i = close;
          continue;
        }
      }
    }
    filled += c;
  }
  return filled;
}

std::string WindowText::english() const {
  if (!text_) return values_.empty() ? std::string() : values_.front();
  return fill_placeholders(english_of(*text_), values_);
}

WindowText WindowText::escaped() const {
  WindowText copy = *this;
  for (std::string& value : copy.values_) value = escape_control_characters(value);
  return copy;
}

}  // namespace varnel
