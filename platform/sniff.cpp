/*
 * Matches a byte prefix against a fixed table of format signatures. Each private test checks
 * literal bytes at fixed offsets through at() and starts(); a few scan a bounded window with
 * contains(). kSignatures pairs each test with a MIME type, extension and category. identify()
 * walks that table in order and returns the first row whose test passes, so when two tests accept
 * the same bytes, the earlier row decides. The table is static, so the pointers, spans and
 * string_views handed out stay valid for the whole program; looks_like_html() is public and also
 * serves as the table's HTML test.
 */
#include "platform/sniff.hpp"

#include <array>
#include <cstring>

namespace lumeto::sniff {
namespace {

using Bytes = std::span<const std::uint8_t>;

// True when `bytes` holds `magic` at `offset`. The literals may contain NUL bytes, so callers
// pass them as std::string_view literals with an explicit length.
bool at(Bytes bytes, std::size_t offset, std::string_view magic) {
  // The length check runs first, so memcmp never reads past the end, and an offset beyond the data
  // simply yields false; for example, at(b, 257, "ustar") needs at least 262 bytes.
  return bytes.size() >= offset + magic.size() &&
         std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}
bool starts(Bytes bytes, std::string_view magic) {
  return at(bytes, 0, magic);
}

using namespace std::string_view_literals;

// ISO base media file: a leading "ftyp" box whose major brand is one of `brands`.
template <std::size_t N>
bool ftyp_brand(Bytes b, const std::array<std::string_view, N>& brands) {
  // The four-byte box type sits at offset 4, after the box size, and the major brand at 8; only
  // the major brand is compared, never the compatible-brand list that follows it.
  if (!at(b, 4, "ftyp")) return false;
  for (std::string_view brand : brands) {
    if (at(b, 8, brand)) return true;
  }
  return false;
}

// Contains `needle` within the first `limit` bytes.
bool contains(Bytes b, std::string_view needle, std::size_t limit) {
  // The window is the smaller of the data size and `limit`: a 100-byte input with limit 4096 is
  // scanned in full, and a needle longer than the window is rejected before the loop.
  const std::size_t end = b.size() < limit ? b.size() : limit;
  if (needle.size() > end) return false;
  for (std::size_t i = 0; i + needle.size() <= end; ++i) {
    if (std::memcmp(b.data() + i, needle.data(), needle.size()) == 0) return true;
  }
  return false;
}

// This row comes after the EPUB, Office Open XML and OpenDocument rows, so it only claims zips
// that none of those recognised.
bool is_zip(Bytes b) {
  return starts(b, "PK\x03\x04"sv) || starts(b, "PK\x05\x06"sv) || starts(b, "PK\x07\x08"sv);
}
// Zip container whose first member is an uncompressed "mimetype" file naming `type`.
bool zip_mimetype(Bytes b, std::string_view type) {
  // The member name sits at offset 30, the end of a local file header's fixed part, and the stored
  // content follows the eight-byte name, at 30 + 8 = 38.
  return starts(b, "PK\x03\x04"sv) && at(b, 30, "mimetype") && at(b, 38, type);
}
bool office_open_xml(Bytes b, std::string_view part) {
  // The content-types part must appear within the first 4096 bytes and the part-name prefix within
  // 8192.
  return starts(b, "PK\x03\x04"sv) && contains(b, "[Content_Types].xml", 4096) &&
         contains(b, part, 8192);
}

// ---- executables ---------------------------------------------------------------------------
bool wasm(Bytes b) {
  // The literal is split because a hex escape consumes every following hex digit: "\x00asm" would
  // read the 'a' into the escape.
  return starts(b,
                "\x00"
                "asm\x01\x00\x00\x00"sv);
}
bool elf(Bytes b) {
  // Split for the same reason: "E" and "F" are hex digits and would join the escape.
  return starts(b,
                "\x7F"
                "ELF"sv);
}
bool pe(Bytes b) {
  return starts(b, "MZ");
}
bool java_class(Bytes b) {
  // This prefix is shared with the mach_o row, which comes later, so the 16-bit big-endian value
  // at bytes 6–7 decides. Bytes 00 34 give 52, which is at least 45, so the data is a class file;
  // 00 02 gives 2, so the data falls through to mach_o.
  return starts(b, "\xCA\xFE\xBA\xBE"sv) && b.size() >= 8 && ((b[6] << 8) | b[7]) >= 45;
}
bool mach_o(Bytes b) {
  return starts(b, "\xFE\xED\xFA\xCE"sv) || starts(b, "\xFE\xED\xFA\xCF"sv) ||
         starts(b, "\xCE\xFA\xED\xFE"sv) || starts(b, "\xCF\xFA\xED\xFE"sv) ||
         starts(b, "\xCA\xFE\xBA\xBE"sv);
}
bool dex(Bytes b) {
  // The eighth byte must be zero; the length check guards b[7].
  return starts(b, "dex\n") && b.size() >= 8 && b[7] == 0;
}
bool dey(Bytes b) {
  return starts(b, "dey\n") && b.size() >= 8 && b[7] == 0;
}
bool llvm_bitcode(Bytes b) {
  return starts(b, "BC\xC0\xDE"sv);
}

// ---- e-books -------------------------------------------------------------------------------
bool epub(Bytes b) {
  // Listed before the generic zip row, so an EPUB is not reported as a plain zip.
  return zip_mimetype(b, "application/epub+zip");
}
bool mobi(Bytes b) {
  // The test needs at least 68 bytes, because the eight-byte tag starts at offset 60.
  return at(b, 60, "BOOKMOBI");
}

// ---- images --------------------------------------------------------------------------------
bool jpeg(Bytes b) {
  return starts(b, "\xFF\xD8\xFF"sv);
}
bool jpeg2000(Bytes b) {
  return starts(b,
                "\x00\x00\x00\x0C"
                "jP  \r\n\x87\n"sv);
}
bool png(Bytes b) {
  return starts(b, "\x89PNG"sv);
}
bool gif(Bytes b) {
  return starts(b, "GIF87a") || starts(b, "GIF89a");
}
bool webp(Bytes b) {
  // The webp, avi and wav rows share "RIFF"; the form type at offset 8 tells them apart, so their
  // relative order does not matter.
  return starts(b, "RIFF") && at(b, 8, "WEBP");
}
bool canon_cr2(Bytes b) {
  // This row shares its first four bytes with tiff and sits before it in the table, so a CR2 file
  // is not reported as TIFF.
  return starts(b, "II*\x00"sv) && at(b, 8, "CR");
}
bool tiff(Bytes b) {
  return starts(b, "II*\x00"sv) || starts(b, "MM\x00*"sv);
}
bool bmp(Bytes b) {
  // Both the four zero bytes at offsets 6–9 and a total of at least 26 bytes are required.
  return starts(b, "BM") && at(b, 6, "\x00\x00\x00\x00"sv) && b.size() >= 26;
}
bool jpeg_xr(Bytes b) {
  // This prefix differs from TIFF's "II*" in its third byte, so the two tests do not overlap.
  return starts(b, "II\xBC"sv);
}
bool psd(Bytes b) {
  return starts(b, "8BPS");
}
bool ico(Bytes b) {
  // Bytes 4 and 5 must not both be zero; the size check guards reading them.
  return starts(b, "\x00\x00\x01\x00"sv) && b.size() >= 6 && (b[4] | b[5]) != 0;
}
bool avif(Bytes b) {
  return ftyp_brand(b, std::array{"avif"sv, "avis"sv});
}
bool heif(Bytes b) {
  return ftyp_brand(b, std::array{"heic"sv, "heix"sv, "hevc"sv, "hevx"sv, "mif1"sv, "msf1"sv});
}
bool jpeg_xl(Bytes b) {
  // The boxed form shares its first four bytes with the jpeg2000 test and differs only in the
  // bytes after them.
  return starts(b, "\xFF\x0A"sv) || starts(b,
                                           "\x00\x00\x00\x0C"
                                           "JXL \r\n\x87\n"sv);
}

// ---- video ---------------------------------------------------------------------------------
bool m4v(Bytes b) {
  // The brand lists of m4v, mp4, 3gp and m4a are disjoint, so their table order does not change
  // any result.
  return ftyp_brand(b, std::array{"M4V "sv, "M4VH"sv, "M4VP"sv});
}
bool mp4(Bytes b) {
  return ftyp_brand(b, std::array{"isom"sv, "iso2"sv, "iso4"sv, "iso5"sv, "iso6"sv, "mp41"sv,
                                  "mp42"sv, "avc1"sv, "dash"sv, "mmp4"sv, "MSNV"sv, "F4V "sv});
}
bool three_gp(Bytes b) {
  return ftyp_brand(b, std::array{"3gp4"sv, "3gp5"sv, "3gp6"sv, "3g2a"sv});
}
bool matroska_doc(Bytes b, std::string_view doc_type) {
  // The doc-type string only has to occur somewhere in the first 64 bytes.
  return starts(b, "\x1A\x45\xDF\xA3"sv) && contains(b, doc_type, 64);
}
bool webm(Bytes b) {
  return matroska_doc(b, "webm");
}
bool mkv(Bytes b) {
  return matroska_doc(b, "matroska");
}
bool quicktime(Bytes b) {
  // Besides the "qt  " brand, the test also accepts files whose first box is moov, mdat or wide,
  // with no ftyp; the ftyp-brand rows above it are tried first.
  return ftyp_brand(b, std::array{"qt  "sv}) || at(b, 4, "moov") || at(b, 4, "mdat") ||
         at(b, 4, "wide");
}
bool avi(Bytes b) {
  return starts(b, "RIFF") && at(b, 8, "AVI ");
}
bool asf(Bytes b) {
  return starts(b, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9"sv);
}
bool flv(Bytes b) {
  return starts(b, "FLV\x01"sv);
}
bool mpeg(Bytes b) {
  return starts(b, "\x00\x00\x01\xBA"sv) || starts(b, "\x00\x00\x01\xB3"sv);
}

// ---- audio ---------------------------------------------------------------------------------
bool midi(Bytes b) {
  return starts(b, "MThd");
}
bool mp3(Bytes b) {
  // An ID3 tag, or an MPEG audio frame sync with a layer other than the reserved one.
  return starts(b, "ID3") ||
         (b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 1) & 3) != 0);
}
bool m4a(Bytes b) {
  return ftyp_brand(b, std::array{"M4A "sv, "M4B "sv});
}
bool opus(Bytes b) {
  // This row is checked before the generic ogg row. The Opus header tag at offset 28 requires at
  // least 36 bytes.
  return starts(b, "OggS") && at(b, 28, "OpusHead");
}
bool ogg(Bytes b) {
  return starts(b, "OggS");
}
bool flac(Bytes b) {
  return starts(b, "fLaC");
}
bool wav(Bytes b) {
  return starts(b, "RIFF") && at(b, 8, "WAVE");
}
bool amr(Bytes b) {
  // The amr row comes before shell_script, so "#!AMR\n" is not taken as a script.
  return starts(b, "#!AMR\n");
}
bool aac(Bytes b) {
  return starts(b, "\xFF\xF1"sv) || starts(b, "\xFF\xF9"sv);
}
bool aiff(Bytes b) {
  return starts(b, "FORM") && (at(b, 8, "AIFF") || at(b, 8, "AIFC"));
}
bool dsf(Bytes b) {
  return starts(b, "DSD ");
}
bool ape(Bytes b) {
  return starts(b, "MAC ");
}

// ---- fonts ---------------------------------------------------------------------------------
bool woff(Bytes b) {
  return starts(b, "wOFF");
}
bool woff2(Bytes b) {
  return starts(b, "wOF2");
}
bool ttf(Bytes b) {
  return starts(b, "\x00\x01\x00\x00\x00"sv);
}
bool otf(Bytes b) {
  return starts(b, "OTTO");
}
bool ttc(Bytes b) {
  return starts(b, "ttcf");
}

// ---- office documents ----------------------------------------------------------------------
bool docx(Bytes b) {
  // The docx row is tried before xlsx and pptx, so a package with several of these part prefixes
  // in its window counts as docx.
  return office_open_xml(b, "word/");
}
bool xlsx(Bytes b) {
  return office_open_xml(b, "xl/");
}
bool pptx(Bytes b) {
  return office_open_xml(b, "ppt/");
}
bool odt(Bytes b) {
  return zip_mimetype(b, "application/vnd.oasis.opendocument.text");
}
bool ods(Bytes b) {
  return zip_mimetype(b, "application/vnd.oasis.opendocument.spreadsheet");
}
bool odp(Bytes b) {
  return zip_mimetype(b, "application/vnd.oasis.opendocument.presentation");
}
bool compound_file(Bytes b) {
  // Any compound-file container matches this test and gets the "doc" extension.
  return starts(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv);
}
bool rtf(Bytes b) {
  return starts(b, "{\\rtf");
}
bool pdf(Bytes b) {
  return starts(b, "%PDF-");
}

// ---- archives ------------------------------------------------------------------------------
bool tar(Bytes b) {
  // The "ustar" magic sits at offset 257, so the input must be at least 262 bytes long.
  return at(b, 257, "ustar");
}
bool rar(Bytes b) {
  return starts(b, "Rar!\x1A\x07\x00"sv) || starts(b, "Rar!\x1A\x07\x01\x00"sv);
}
bool gzip(Bytes b) {
  return starts(b, "\x1F\x8B\x08"sv);
}
bool bzip2(Bytes b) {
  return starts(b, "BZh");
}
bool seven_zip(Bytes b) {
  return starts(b, "7z\xBC\xAF\x27\x1C"sv);
}
bool xz(Bytes b) {
  return starts(b,
                "\xFD"
                "7zXZ\x00"sv);
}
bool zstd(Bytes b) {
  return starts(b, "\x28\xB5\x2F\xFD"sv);
}
bool lz4(Bytes b) {
  return starts(b, "\x04\x22\x4D\x18"sv);
}
bool lzip(Bytes b) {
  return starts(b, "LZIP");
}
bool unix_compress(Bytes b) {
  return starts(b, "\x1F\x9D"sv) || starts(b, "\x1F\xA0"sv);
}
bool cab(Bytes b) {
  return starts(b, "MSCF");
}
bool deb(Bytes b) {
  // Listed before the plain ar row, which accepts the same leading "!<arch>\n".
  return starts(b, "!<arch>\ndebian-binary");
}
bool ar(Bytes b) {
  return starts(b, "!<arch>\n");
}
bool rpm(Bytes b) {
  return starts(b, "\xED\xAB\xEE\xDB"sv);
}
bool sqlite(Bytes b) {
  return starts(b, "SQLite format 3\x00"sv);
}
bool swf(Bytes b) {
  return starts(b, "FWS") || starts(b, "CWS") || starts(b, "ZWS");
}
bool crx(Bytes b) {
  return starts(b, "Cr24");
}
bool postscript(Bytes b) {
  return starts(b, "%!");
}
bool nes(Bytes b) {
  return starts(b, "NES\x1A"sv);
}
bool dicom(Bytes b) {
  // The test needs at least 132 bytes: a 128-byte preamble followed by the four-byte tag.
  return at(b, 128, "DICM");
}
bool iso9660(Bytes b) {
  // 0x8001 is 32769, so a prefix shorter than 32774 bytes never matches; callers passing a small
  // sniff buffer never see this type.
  return at(b, 0x8001, "CD001");
}

// ---- text ----------------------------------------------------------------------------------
bool html(Bytes b) {
  return looks_like_html(b);
}
bool xml(Bytes b) {
  // Unlike the HTML test, this test skips no leading whitespace and needs the space after "<?xml".
  return starts(b, "<?xml ");
}
bool shell_script(Bytes b) {
  // This row is last so that the amr row's "#!AMR\n" is tested first.
  return starts(b, "#!");
}

using C = Category;
// identify() returns the first matching row, so order matters wherever tests overlap: java_class
// before mach_o, canon_cr2 before tiff, opus before ogg, amr before shell_script, deb before ar,
// and the zip-based formats before is_zip.
constexpr Signature kSignatures[] = {
    {"application/wasm", "wasm", C::kApplication, wasm},
    {"application/x-executable", "elf", C::kApplication, elf},
    {"application/vnd.microsoft.portable-executable", "exe", C::kApplication, pe},
    {"application/java-vm", "class", C::kApplication, java_class},
    {"application/x-mach-binary", "macho", C::kApplication, mach_o},
    {"application/vnd.android.dex", "dex", C::kApplication, dex},
    {"application/vnd.android.dey", "dey", C::kApplication, dey},
    {"application/x-llvm-bitcode", "bc", C::kApplication, llvm_bitcode},

    {"application/epub+zip", "epub", C::kBook, epub},
    {"application/x-mobipocket-ebook", "mobi", C::kBook, mobi},

    {"image/jpeg", "jpg", C::kImage, jpeg},
    {"image/jp2", "jp2", C::kImage, jpeg2000},
    {"image/png", "png", C::kImage, png},
    {"image/gif", "gif", C::kImage, gif},
    {"image/webp", "webp", C::kImage, webp},
    {"image/x-canon-cr2", "cr2", C::kImage, canon_cr2},
    {"image/tiff", "tif", C::kImage, tiff},
    {"image/bmp", "bmp", C::kImage, bmp},
    {"image/vnd.ms-photo", "jxr", C::kImage, jpeg_xr},
    {"image/vnd.adobe.photoshop", "psd", C::kImage, psd},
    {"image/vnd.microsoft.icon", "ico", C::kImage, ico},
    {"image/avif", "avif", C::kImage, avif},
    {"image/heif", "heif", C::kImage, heif},
    {"image/jxl", "jxl", C::kImage, jpeg_xl},

    {"video/x-m4v", "m4v", C::kVideo, m4v},
    {"video/mp4", "mp4", C::kVideo, mp4},
    {"video/3gpp", "3gp", C::kVideo, three_gp},
    {"video/webm", "webm", C::kVideo, webm},
    {"video/x-matroska", "mkv", C::kVideo, mkv},
    {"video/quicktime", "mov", C::kVideo, quicktime},
    {"video/x-msvideo", "avi", C::kVideo, avi},
    {"video/x-ms-asf", "wmv", C::kVideo, asf},
    {"video/x-flv", "flv", C::kVideo, flv},
    {"video/mpeg", "mpg", C::kVideo, mpeg},

    {"audio/midi", "mid", C::kAudio, midi},
    {"audio/mpeg", "mp3", C::kAudio, mp3},
    {"audio/mp4", "m4a", C::kAudio, m4a},
    {"audio/opus", "opus", C::kAudio, opus},
    {"audio/ogg", "ogg", C::kAudio, ogg},
    {"audio/flac", "flac", C::kAudio, flac},
    {"audio/wav", "wav", C::kAudio, wav},
    {"audio/amr", "amr", C::kAudio, amr},
    {"audio/aac", "aac", C::kAudio, aac},
    {"audio/aiff", "aiff", C::kAudio, aiff},
    {"audio/x-dsf", "dsf", C::kAudio, dsf},
    {"audio/x-ape", "ape", C::kAudio, ape},

    {"font/woff", "woff", C::kFont, woff},
    {"font/woff2", "woff2", C::kFont, woff2},
    {"font/ttf", "ttf", C::kFont, ttf},
    {"font/otf", "otf", C::kFont, otf},
    {"font/collection", "ttc", C::kFont, ttc},

    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx",
     C::kDocument, docx},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx", C::kDocument,
     xlsx},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx",
     C::kDocument, pptx},
    {"application/vnd.oasis.opendocument.text", "odt", C::kDocument, odt},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods", C::kDocument, ods},
    {"application/vnd.oasis.opendocument.presentation", "odp", C::kDocument, odp},
    {"application/x-ole-storage", "doc", C::kDocument, compound_file},
    {"application/rtf", "rtf", C::kDocument, rtf},
    {"application/pdf", "pdf", C::kDocument, pdf},

    {"application/zip", "zip", C::kArchive, is_zip},
    {"application/x-tar", "tar", C::kArchive, tar},
    {"application/vnd.rar", "rar", C::kArchive, rar},
    {"application/gzip", "gz", C::kArchive, gzip},
    {"application/x-bzip2", "bz2", C::kArchive, bzip2},
    {"application/x-7z-compressed", "7z", C::kArchive, seven_zip},
    {"application/x-xz", "xz", C::kArchive, xz},
    {"application/zstd", "zst", C::kArchive, zstd},
    {"application/x-lz4", "lz4", C::kArchive, lz4},
    {"application/x-lzip", "lz", C::kArchive, lzip},
    {"application/x-compress", "Z", C::kArchive, unix_compress},
    {"application/vnd.ms-cab-compressed", "cab", C::kArchive, cab},
    {"application/vnd.debian.binary-package", "deb", C::kArchive, deb},
    {"application/x-archive", "ar", C::kArchive, ar},
    {"application/x-rpm", "rpm", C::kArchive, rpm},
    {"application/vnd.sqlite3", "sqlite", C::kArchive, sqlite},
    {"application/x-shockwave-flash", "swf", C::kArchive, swf},
    {"application/x-chrome-extension", "crx", C::kArchive, crx},
    {"application/postscript", "ps", C::kArchive, postscript},
    {"application/x-nintendo-nes-rom", "nes", C::kArchive, nes},
    {"application/dicom", "dcm", C::kArchive, dicom},
    {"application/x-iso9660-image", "iso", C::kArchive, iso9660},

    {"text/html", "html", C::kText, html},
    {"text/xml", "xml", C::kText, xml},
    {"text/x-shellscript", "sh", C::kText, shell_script},
};

}  // namespace

// Example: "  <p>hi" skips two spaces, upper-cases "<p" to match "<P", and then finds ">" after
// it, giving true. For "<br/>", "<B" is followed by 'r' and "<BR" by '/', so the result is false.
bool looks_like_html(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kTags[] = {"<!DOCTYPE HTML",
                                               "<HTML",
                                               "<HEAD",
                                               "<SCRIPT",
                                               "<IFRAME",
                                               "<H1",
                                               "<DIV",
                                               "<FONT",
                                               "<TABLE",
                                               "<A",
                                               "<STYLE",
                                               "<TITLE",
                                               "<B",
                                               "<BODY",
                                               "<BR",
                                               "<P",
                                               "<!--"};
  // If the input is empty or all whitespace, `rest` is empty and every tag is skipped.
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\f' ||
                              bytes[i] == '\r' || bytes[i] == ' ')) {
    ++i;
  }
  const auto rest = bytes.subspan(i);
  for (std::string_view tag : kTags) {
    // Requiring one byte beyond the tag keeps rest[tag.size()] below in range even when the
    // comparison fails.
    if (rest.size() < tag.size() + 1) continue;
    bool same = true;
    for (std::size_t j = 0; j < tag.size() && same; ++j) {
      std::uint8_t c = rest[j];
      // Only the input is upper-cased; every tag is written in capitals and compared byte for
      // byte.
      if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
      same = c == static_cast<std::uint8_t>(tag[j]);
    }
    const std::uint8_t after = rest[tag.size()];
    if (same && (after == '>' || after == ' ')) return true;
  }
  return false;
}

// This is a view of the static table, so it never dangles.
std::span<const Signature> signatures() {
  return kSignatures;
}

// The search is linear and the first match wins. Empty input matches no row, because every test
// needs at least one byte.
const Signature* identify(std::span<const std::uint8_t> bytes) {
  for (const Signature& s : kSignatures) {
    if (s.matches(bytes)) return &s;
  }
  return nullptr;
}

std::optional<std::string_view> identify_mime_type(std::span<const std::uint8_t> bytes) {
  const Signature* s = identify(bytes);
  if (s == nullptr) return std::nullopt;
  // This view refers to a string literal in the static table.
  return s->mime_type;
}

}  // namespace lumeto::sniff
