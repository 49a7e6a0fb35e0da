/*
 * Turns a font name and point size into glyph masks of one byte per pixel. GetFont resolves the
 * name to a file through fontconfig, opens it with FreeType and keeps the SizedFont until the
 * program ends; GetGlyph then renders each character on first use. The caches are statics without
 * locks, so calls belong on one thread. DecodeText stands apart from them and turns bytes into
 * code points.
 */
#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace platform {

namespace {

// The handle is never released, so it outlives the faces in GetFont's static cache. If the start
// fails, the exception leaves the static unset and the next call tries again.
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw std::runtime_error("cannot initialise the FreeType font library");
    return l;
  }();
  return lib;
}

// The unsigned char parameter matters: std::tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Index picks the face inside a file that holds several. SynthBold says that bold was asked for
// but the file found is lighter, so Render must thicken the glyphs.
struct Resolved {
  std::string File;
  int Index = 0;
  bool SynthBold = false;
};

// Asks fontconfig for a family; with `exact`, a substitute of another family is refused.
bool Match(const std::string& family, bool bold, bool exact, Resolved& out) {
  static bool initialised = FcInit();
  if (!initialised) return false;
  FcPattern* pat = FcPatternCreate();
  if (!pat) return false;
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // Both substitutions must come before FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  // The nearest font is returned even when the family is not installed, which is why an exact
  // match has to compare the names below.
  FcPattern* m = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (!m) return false;
  bool ok = false;
  FcChar8* file = nullptr;
  FcChar8* fam = nullptr;
  if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) {
    ok = true;
    if (exact) {
      ok = false;
      // A face may list several family names.
      for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &fam) == FcResultMatch; ++i) {
        if (Lower(reinterpret_cast<const char*>(fam)) == Lower(family)) ok = true;
      }
    }
  }
  if (ok) {
    // file points into m, so it is copied before m is destroyed.
    out.File = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(m, FC_INDEX, 0, &index) == FcResultMatch) out.Index = index;
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(m, FC_WEIGHT, 0, &weight);
    // A demibold file already passes for bold; a regular one, or one without a stated weight, is
    // thickened.
    out.SynthBold = bold && weight < FC_WEIGHT_DEMIBOLD;
  }
  FcPatternDestroy(m);
  return ok;
}

// Family to try first and generic fallback for a font name.
void Families(const std::string& name, std::string& family, std::string& generic) {
  const std::string n = Lower(name);
  // Nimbus Mono PS is Courier's metric clone, with a plain zero ("400" must
  // not read like "488" at the adjustment's size).
  if (n.rfind("courier", 0) == 0 || n == "nimbus mono ps") {
    family = "Nimbus Mono PS";
    generic = "monospace";
  } else if (n == "ms sans serif" || n == "liberation sans") {
    family = "Liberation Sans";
    generic = "sans-serif";
  } else {
    family = name;
    generic = "sans-serif";
  }
}

// Tries the exact family first and then accepts whatever fontconfig offers for the generic one. An
// empty name goes straight to the generic.
bool Resolve(const std::string& name, bool bold, Resolved& out) {
  std::string family, generic;
  Families(name, family, generic);
  return (!family.empty() && Match(family, bold, true, out)) || Match(generic, bold, false, out);
}

[[noreturn]] void NoFont(const std::string& name) {
  std::string family, generic;
  Families(name, family, generic);
  throw std::runtime_error("no usable font for \"" + name + "\" (looked for " + family + " and fontconfig's " +
                           generic + "): install the package " +
                           (family == "Nimbus Mono PS" ? "fonts-urw-base35" : "fonts-liberation2"));
}

}  // namespace

// Owns one FT_Face. A null Face means the file could not be opened, which GetFont checks. Copying
// is barred because two owners would both call FT_Done_Face.
class FontFace {
 public:
  explicit FontFace(const Resolved& r) {
    if (FT_New_Face(Library(), r.File.c_str(), r.Index, &Face) != 0) Face = nullptr;
  }
  ~FontFace() {
    if (Face) FT_Done_Face(Face);
  }
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  FT_Face Face = nullptr;
};

SizedFont::SizedFont(std::shared_ptr<FontFace> face, int points, bool synthBold)
    : Face_(std::move(face)), Points_(points), SynthBold_(synthBold), Low_(256) {
  FT_Face f = Face_->Face;
  if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(Points_) * 64, 96, 96) != 0)
    throw std::runtime_error("cannot set font size " + std::to_string(Points_));
  // FreeType measures in 64ths of a pixel, and adding 63 rounds up: an ascender of 650 gives 713
  // >> 6 = 11. The descender is negative below the baseline, hence the sign change.
  Ascent_ = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
  const int descent = static_cast<int>((-f->size->metrics.descender + 63) >> 6);
  Height_ = Ascent_ + std::max(0, descent);
}

SizedFont::~SizedFont() = default;

// Glyphs are held by pointer, so a returned reference stays valid while High_ grows. A character
// that fails to render is stored too, as a default Glyph, and not tried again.
const Glyph& SizedFont::GetGlyph(char32_t ch) {
  if (ch < 256) {
    auto& slot = Low_[ch];
    if (!slot) {
      slot = std::make_unique<Glyph>();
      Render(ch, *slot);
    }
    return *slot;
  }
  auto& slot = High_[ch];
  if (!slot) {
    slot = std::make_unique<Glyph>();
    Render(ch, *slot);
  }
  return *slot;
}

void SizedFont::Render(char32_t ch, Glyph& g) {
  FT_Face f = Face_->Face;
  // The face may be shared by several sizes in future; set ours each time.
  FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(Points_) * 64, 96, 96);
  if (FT_Load_Char(f, ch, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return;
  FT_GlyphSlot slot = f->glyph;
  // Thickening works on the outline before it becomes a bitmap and can widen the advance, so the
  // advance is read afterwards.
  if (SynthBold_) FT_GlyphSlot_Embolden(slot);
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
  const FT_Bitmap& bm = slot->bitmap;
  g.Advance = static_cast<int>((slot->advance.x + 32) >> 6);
  g.Left = slot->bitmap_left;
  g.Top = slot->bitmap_top;
  g.Width = static_cast<int>(bm.width);
  g.Height = static_cast<int>(bm.rows);
  g.Mask.assign(static_cast<std::size_t>(g.Width) * g.Height, 0);
  // A negative pitch means the rows are stored bottom first; the mask always has its top row
  // first.
  const int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
  for (int y = 0; y < g.Height; ++y) {
    const int srcRow = bm.pitch < 0 ? g.Height - 1 - y : y;
    const unsigned char* row = bm.buffer + static_cast<std::size_t>(srcRow) * pitch;
    for (int x = 0; x < g.Width; ++x) {
      bool ink;
      // One-bit bitmaps pack eight pixels to a byte, highest bit first: x = 10 reads byte 1,
      // shifted right by 5.
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
        ink = (row[x >> 3] >> (7 - (x & 7))) & 1;
      else
        ink = row[x] >= 128;  // no greys on the screen: threshold
      g.Mask[static_cast<std::size_t>(y) * g.Width + x] = ink ? 1 : 0;
    }
  }
}

// The returned reference stays valid because fonts are never removed. The last request is
// remembered so that repeated calls skip building a key.
SizedFont& GetFont(const std::string& name, int points, bool bold) {
  points = std::clamp(points, 1, 1000);
  struct Last {
    std::string Name;
    int Points = 0;
    bool Bold = false;
    SizedFont* Font = nullptr;
  };
  static Last last;
  if (last.Font && last.Points == points && last.Bold == bold && last.Name == name) return *last.Font;

  static std::unordered_map<std::string, std::unique_ptr<SizedFont>> fonts;
  static std::unordered_map<std::string, std::shared_ptr<FontFace>> faces;
  // The newline keeps a name that ends in digits apart from the size, as in "Courier", newline,
  // "10b".
  const std::string key = name + '\n' + std::to_string(points) + (bold ? "b" : "r");
  auto it = fonts.find(key);
  if (it == fonts.end()) {
    Resolved r;
    if (!Resolve(name, bold, r)) NoFont(name);
    // An FT_Face holds one current size, so the size is part of the key. Names that lead to the
    // same file and size share a face.
    const std::string faceKey = r.File + '\n' + std::to_string(r.Index) + '\n' + std::to_string(points);
    auto& face = faces[faceKey];
    if (!face) {
      face = std::make_shared<FontFace>(r);
      if (!face->Face) {
        // Dropping the entry lets a later call try the file again. The reference face is dead
        // after this, but NoFont does not return.
        faces.erase(faceKey);
        NoFont(name);
      }
    }
    it = fonts.emplace(key, std::make_unique<SizedFont>(face, points, r.SynthBold)).first;
  }
  last = Last{name, points, bold, it->second.get()};
  return *last.Font;
}

// Loads these fonts ahead of use, so a missing one throws here and not in the middle of drawing.
void CheckFonts() {
  GetFont("Courier", 10, false);
  GetFont("Courier", 10, true);
  GetFont("MS Sans Serif", 10, false);
}

std::string FontFile(const std::string& name, bool bold) {
  Resolved r;
  if (!Resolve(name, bold, r)) NoFont(name);
  return r.File;
}

// Text that is not valid UTF-8 throughout is read as code page 1252 from its first byte; the two
// are never mixed. Plain ASCII also takes the second path, with the same result.
std::u32string DecodeText(std::string_view text) {
  // Valid UTF-8 with at least one multi-byte sequence?
  std::u32string out;
  out.reserve(text.size());
  bool multi = false;
  bool valid = true;
  for (std::size_t i = 0; i < text.size() && valid;) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len;
    char32_t cp;
    // The smallest code point that needs this length. It rejects overlong forms: C0 80 decodes to
    // 0, below 0x80.
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    } else {
      valid = false;
      break;
    }
    if (i + len > text.size()) {
      valid = false;
      break;
    }
    // Each following byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC, the euro sign.
    for (int k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) valid = false;
    out.push_back(cp);
    multi = true;
    i += len;
  }
  if (valid && multi) return out;

  // Indexed by byte minus 0x80, for 0x80 to 0x9F only. Other bytes equal their code point, so 0xE9
  // stays 0xE9.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  out.clear();
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b);
  }
  return out;
}

}  // namespace platform
