#pragma once
// Every text of the window's own: what it shows, what a screen reader speaks
// and the title of the folder picker it opens. The English text is each
// one's source and its key in the translation catalogs (po/); the table in
// window_texts.cpp holds them with a note for translators wherever a text's
// role is not plain from its words.
//
// Texts made below the window (a status of the installation, a failure)
// travel as a `WindowText`, the key with its values, so that the window can
// show them in the player's language while install.log keeps English.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

enum class Text : std::size_t {
  // Header and footer.
  window_title,
  subtitle,
  footer_agreement,
  terms_of_service,
  footer_and,
  privacy_policy,
  footer_end,
  // The main form.
  minecraft_folder,
  change_folder,
  folder_picker_title,
  minecraft_version,
  recheck,
  install,
  update_to,
  warning_hint,
  // The status views.
  loading_versions,
  startup_failed,
  starting,
  percent_done,
  progress_name,
  busy_name,
  press_action,
  jump_action,
  open_action,
  close_action,
  select_action,
  done,
  retry,
  // Readiness warnings.
  launcher_never_run,
  launcher_running,
  // Failures of the startup.
  appdata_missing,
  startup_worker_stopped,
  // Steps of an installation.
  checking_installation,
  installing_fabric,
  downloading_modpack,
  reading_modpack,
  downloading_mods,
  applying_configuration,
  adding_installation,
  // Failures of an installation. They stay last: the translated layout
  // test shows every text from here to the end as a failure.
  launcher_running_at_install,
  fabric_failed,
  modpack_download_failed,
  modpack_corrupted,
  modpack_unreadable,
  manifest_missing,
  unsafe_path,
  mod_without_url,
  mod_download_failed,
  mod_corrupted,
  file_unreadable,
  installation_stopped,
  another_installation,
  state_folder_link,
  state_folder_unusable,
  not_enough_space,
  disk_full,
};

struct TextEntry {
  Text text;
  // With `{0}`, `{1}`… where values go; a translation may put them in any
  // order.
  std::string_view english;
  // For translators: where the text stands and what its values are. Empty
  // where the words say it all.
  std::string_view note;
};

// The table, in the order of `Text`.
std::span<const TextEntry> window_text_table();
std::string_view english_of(Text text);

// `pattern` with `{n}` replaced by values[n] and `{{`, `}}` by single
// braces. A placeholder without a value, and any other brace, stays as it
// is: a faulty translation shows a stray brace, never a crash.
std::string fill_placeholders(std::string_view pattern, std::span<const std::string> values);

// A text of the window with the values for its placeholders, or a text
// from elsewhere (an error of the system, a path) that is shown as it is.
class WindowText {
 public:
  // An empty verbatim text.
  WindowText() = default;
  // Not explicit: a text without values stands wherever a WindowText does.
  WindowText(Text text, std::vector<std::string> values = {}) : text_(text), values_(std::move(values)) {}
  static WindowText verbatim(std::string text) { return WindowText(std::nullopt, {std::move(text)}); }

  // Nothing for a verbatim text.
  std::optional<Text> text() const { return text_; }
  // The values; a verbatim text's one value is the text itself.
  const std::vector<std::string>& values() const { return values_; }
  std::string english() const;

  // The same text with control characters in its values escaped (see
  // escape_control_characters): the values come from outside.
  WindowText escaped() const;

  friend bool operator==(const WindowText&, const WindowText&) = default;

 private:
  WindowText(std::nullopt_t, std::vector<std::string> values) : values_(std::move(values)) {}

  std::optional<Text> text_;
  std::vector<std::string> values_;
};

}  // namespace varnel
