/*
 * Tests where a download is saved. Suggested file names are sanitised, numbered alternatives are
 * formed, and a fresh file is claimed in a folder. The cleanup and the disk-space diagnosis used
 * after a failure are also tested. The name tests are tables of input and expected output. The
 * claim tests each run in a new temporary folder, made in SetUp and removed in TearDown. A claimed
 * name must skip every existing entry, including dangling symlinks and partial files with the
 * .wkdownload suffix. Concurrent claims of one name must each get a different file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "platform/desktop/download_target.hpp"

namespace lumeto::desktop {
namespace {

namespace fs = std::filesystem;

TEST(DownloadNames, SuggestedNamesStayInTheirFolderAndShowAsSent) {
  struct Case {
    std::string suggested;
    std::string saved;
  };
  // Separators, control and bidirectional formatting characters become '_', and leading dots and
  // spaces plus trailing spaces are stripped. An empty result falls back to descarga, and an
  // invalid UTF-8 byte becomes U+FFFD. For example, ../../.bashrc gives .._.._.bashrc and then
  // _.._.bashrc.
  const std::vector<Case> cases = {
      {"factura.pdf", "factura.pdf"},
      {"Factura año 2026 €.pdf", "Factura año 2026 €.pdf"},
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\b.txt", "a_b.txt"},
      {".hidden", "hidden"},
      {"...  .profile", "profile"},
      {"  espacios.txt  ", "espacios.txt"},
      {"línea\nnueva\t.csv", "línea_nueva_.csv"},
      {"fdp\u202Eexe.pdf", "fdp_exe.pdf"},
      {"", "descarga"},
      {"..", "descarga"},
      {std::string("bad\xff.txt"), "bad\uFFFD.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.saved) << c.suggested;
}

TEST(DownloadNames, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "ñ";  // two bytes each
  const std::string name = safe_file_name(stem + ".pdf");
  // The 400-byte stem must have been cut, so that the name, a numbered suffix such as " (999)" and
  // the partial suffix fit around the 255-byte name limit.
  EXPECT_LE(name.size() + numbered_name("", 999).size() + kPartialSuffix.size(), 255u + 4);
  EXPECT_LE((numbered_name(name, 999) + std::string(kPartialSuffix)).size(), 255u);
  // The cut falls on the stem and on a character boundary, so the .pdf extension survives and the
  // stem still ends in a whole ñ.
  EXPECT_TRUE(name.ends_with("ñ.pdf")) << name;
}

TEST(DownloadNames, NumberedFormsInTheUsualDesktopShape) {
  struct Case {
    const char* name;
    int n;
    const char* out;
  };
  // The number goes before the last extension, except that .tar.gz stays together. A dot followed
  // by a space is not taken as an extension, and n of 0 leaves the name unchanged.
  const Case cases[] = {
      {"Factura.pdf", 0, "Factura.pdf"},
      {"Factura.pdf", 1, "Factura (1).pdf"},
      {"datos.tar.gz", 2, "datos (2).tar.gz"},
      {"LEEME", 3, "LEEME (3)"},
      {"informe 2026.v2.csv", 1, "informe 2026.v2 (1).csv"},
      {"nota.con espacio", 1, "nota.con espacio (1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.out) << c.name;
}

class DownloadTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX, giving each test its own folder under /tmp.
    char tmpl[] = "/tmp/lumeto-dl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
};

TEST_F(DownloadTargetTest, NeverTakesAnExistingNameAndMakesAMissingFolder) {
  const fs::path folder = root_ / "home" / "Descargas";  // two levels missing
  auto first = claim_download_target(folder.string(), "factura.pdf");
  ASSERT_TRUE(first.ok()) << first.error().cause;
  EXPECT_EQ(*first, (folder / "factura.pdf").string());
  // The claim creates the file empty, so the name is held on disk before any data is written.
  EXPECT_EQ(fs::file_size(*first), 0u);
  // The file is created without execute permission for owner, group or others.
  EXPECT_EQ(fs::status(*first).permissions() &
                (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
            fs::perms::none);

  // The user's own file, a link (even a dangling one) and an engine's partial file all hold
  // their names.
  write(folder / "factura (1).pdf", "OLD");
  // A dangling link still holds its name, so the check must look at the link itself and not at its
  // target.
  fs::create_symlink(root_ / "nowhere", folder / "factura (2).pdf");
  // A partial file holds the plain name too: factura (3).pdf is skipped because factura
  // (3).pdf.wkdownload exists.
  write(folder / "factura (3).pdf.wkdownload", "partial");
  auto next = claim_download_target(folder.string(), "factura.pdf");
  ASSERT_TRUE(next.ok());
  // Numbers 1 to 3 are taken in three different ways, so 4 is the first free one.
  EXPECT_EQ(*next, (folder / "factura (4).pdf").string());
  EXPECT_EQ(read(folder / "factura (1).pdf"), "OLD");
  // The claim did not create the link's target by following the dangling link.
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

TEST_F(DownloadTargetTest, ConcurrentClaimsOfOneNameGetDifferentFiles) {
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  // Eight threads claim the same name at once. value() expects every claim to succeed.
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back(
        [&, i] { got[i] = claim_download_target(root_.string(), "a.csv").value(); });
  }
  for (auto& t : threads) t.join();
  // All eight paths must differ, so two threads can never end up with one file.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
}

TEST_F(DownloadTargetTest, FailuresSayWhyAndRemovalTakesOnlyOurFiles) {
  // A folder path through a regular file cannot be made.
  write(root_ / "file", "x");
  // The folder cannot be created because one of its components is a regular file, and that is
  // reported as kOther.
  auto blocked = claim_download_target((root_ / "file" / "sub").string(), "a.txt");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().kind, TargetError::Kind::kOther);

  auto claimed = claim_download_target(root_.string(), "b.txt");
  ASSERT_TRUE(claimed.ok());
  write(*claimed + ".wkdownload", "partial");
  write(root_ / "b (1).txt", "keep");
  // Removes the claimed file and its .wkdownload partial, while the neighbouring numbered file
  // stays.
  remove_partial_download(*claimed);
  EXPECT_FALSE(fs::exists(*claimed));
  EXPECT_FALSE(fs::exists(*claimed + ".wkdownload"));
  EXPECT_EQ(read(root_ / "b (1).txt"), "keep");
  // With more free space than the 1000 bytes written, no cause is diagnosed.
  EXPECT_EQ(diagnose_folder(root_.string(), 1000), std::nullopt);
  // A folder whose free space is no more than what the download wrote could take no more.
  EXPECT_EQ(diagnose_folder(root_.string(), *free_bytes(root_.string())),
            TargetError::Kind::kNoSpace);
}

}  // namespace
}  // namespace lumeto::desktop
