#include "font_atlas_bench.h"

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "statistics.h"
#include "ui/display.h"

namespace varnel::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Scenario {
  const char* name;
  // Characters the monospace font (the path) and the body font (labels,
  // messages) need beyond their own ranges.
  std::vector<char32_t> mono;
  std::vector<char32_t> body;
};

struct Build {
  double seconds = 0;
  int atlas_width = 0;
  int atlas_height = 0;
  int glyphs = 0;
};

Build build_once(Display& display) {
  auto started = Clock::now();
  set_up_display(display, 1.0F);
  Build build;
  build.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  build.atlas_width = atlas.TexWidth;
  build.atlas_height = atlas.TexHeight;
  for (const ImFont* font : atlas.Fonts) build.glyphs += font->Glyphs.Size;
  return build;
}

}  // namespace

int run_font_atlas_bench(int runs) {
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;

  std::vector<char32_t> many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 500; ++c) many.push_back(c);
  const Scenario scenarios[] = {
      {"Latin texts only", {}, {}},
      {"Chinese user name in the path, labels in Chinese, Japanese and Korean",
       {U'张', U'伟'},
       {U'推', U'荐', U'版', U'本', U'古', U'い', U'ワ', U'ー', U'ル', U'ド', U'向', U'け', U'이', U'전',
        U'버'}},
      {"a message with 500 distinct Han characters", {U'张', U'伟'}, many},
  };

  std::printf(
      "\n== font atlas builds (this process, no window; %d builds each, taking turns; median "
      "(lowest–highest)) ==\n",
      runs);
  constexpr std::size_t count = std::size(scenarios);
  std::array<Display, count> displays;
  std::array<Build, count> first;
  std::array<Build, count> last;
  std::array<std::vector<double>, count> times;
  for (std::size_t i = 0; i < count; ++i) {
    auto& mono = displays[i].extra[static_cast<std::size_t>(FontRole::mono)];
    auto& body = displays[i].extra[static_cast<std::size_t>(FontRole::body)];
    mono.insert(scenarios[i].mono.begin(), scenarios[i].mono.end());
    body.insert(scenarios[i].body.begin(), scenarios[i].body.end());
    // The first build also pays for fontconfig's start and the first read
    // of the font files.
    first[i] = build_once(displays[i]);
  }
  for (int run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < count; ++i) {
      last[i] = build_once(displays[i]);
      times[i].push_back(last[i].seconds);
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Display& display = displays[i];
    // Each turn's build against the Latin build of the same turn.
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) ratios.push_back(times[i][run] / times[0][run]);
    Spread milliseconds = Spread::of(times[i]);
    for (double* value : {&milliseconds.median, &milliseconds.low, &milliseconds.high}) *value *= 1000;
    double atlas_mib =
        static_cast<double>(last[i].atlas_width) * last[i].atlas_height * 5 / (1024.0 * 1024.0);
    std::printf(
        "  %s: %zu + %zu added glyphs; build %s ms (first %.1f ms), paired ratio to the Latin build %s; "
        "atlas "
        "%d x %d (%.1f MiB: alpha and RGBA copies in memory), %d glyphs in all\n",
        scenarios[i].name, display.extra[static_cast<std::size_t>(FontRole::mono)].size(),
        display.extra[static_cast<std::size_t>(FontRole::body)].size(), milliseconds.text("%.1f").c_str(),
        first[i].seconds * 1000, Spread::of(ratios).text("%.2f").c_str(), last[i].atlas_width,
        last[i].atlas_height, atlas_mib, last[i].glyphs);
  }
  std::fflush(stdout);
  ImGui::DestroyContext();
  return 0;
}

}  // namespace varnel::bench
