#pragma once
// A font face read into memory, which can tell what characters it has and
// how large its letters are. The window's glyphs come from such faces.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "platform/mapped_file.h"
#include "platform/system_fonts.h"
#include "support/error.h"

namespace varnel {

class FontFile {
 public:
  // A face of a font file of the system, mapped into memory: of a face of a
  // whole script only the few glyphs in use are ever read. Fails when the
  // file cannot be read or holds no such face in a format the rasteriser
  // reads.
  static Result<FontFile> read(const platform::SystemFont& font);
  // A face in the program's own data, which must outlive this object.
  static Result<FontFile> embedded(std::span<const unsigned char> bytes);

  FontFile(FontFile&&) noexcept;
  FontFile& operator=(FontFile&&) = delete;
  ~FontFile();

  // Whether the face maps `code_point` to a glyph of its own (not to the
  // "missing glyph" box).
  bool has_glyph(char32_t code_point) const;

  // The pixel size to ask the rasteriser for so that this face's em square
  // is `em_pixels` high. Faces of different scripts, asked for the same em
  // size, have letters of the same size; their line heights differ.
  float pixel_size_for_em(float em_pixels) const;
  // The em size in pixels of this face at a rasteriser pixel size.
  float em_for_pixel_size(float pixel_size) const;

  // The whole file, for the font atlas; face() says which face.
  std::span<const unsigned char> bytes() const;
  int face() const { return face_; }

 private:
  struct Parsed;
  FontFile(std::optional<platform::MappedFile> mapped, std::span<const unsigned char> bytes, int face);

  // A file of the system; its bytes keep their place when this object moves.
  std::optional<platform::MappedFile> mapped_;
  std::span<const unsigned char> bytes_;
  int face_ = 0;
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace varnel
