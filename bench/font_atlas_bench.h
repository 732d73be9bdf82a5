#pragma once
// What glyphs from the system's fonts cost the window: the time of one
// build of the font atlas and its size, for the texts of a Latin form
// against a Chinese user name in the path with labels in Chinese, Japanese
// and Korean, and against a message with hundreds of distinct Han
// characters. In this process, with ImGui and no window.

namespace varnel::bench {

int run_font_atlas_bench(int runs);

}  // namespace varnel::bench
