/*
 * Tests DownloadList's bounds and the Spanish texts for sizes and states. The first test fills the
 * list with kMaxActive running entries and checks that the next add comes back failed with
 * kTooMany. It then floods the list up to kMaxKept, ends one entry and calls forget_ended. The
 * second test checks size_text's rounding and the text status_text gives for each state.
 */
#include "shell/downloads.hpp"

#include <gtest/gtest.h>

namespace lumeto::shell {
namespace {

TEST(DownloadList, AtMostFiveRunAndOnlyEndedOnesAreForgotten) {
  DownloadList list;
  for (std::size_t i = 0; i < DownloadList::kMaxActive; ++i) EXPECT_TRUE(list.add("a").active());
  DownloadEntry& refused = list.add("sexta.pdf");
  EXPECT_EQ(refused.state, DownloadState::kFailed);
  EXPECT_EQ(refused.failure, DownloadFailure::kTooMany);
  EXPECT_EQ(status_text(refused), "Error: hay demasiadas descargas a la vez");
  EXPECT_EQ(list.active_count(), DownloadList::kMaxActive);

  // A page that keeps starting downloads fills the list only up to its bound; what runs stays.
  for (int i = 0; i < 100; ++i) list.add("b");
  // After 100 more adds the list holds exactly kMaxKept entries and entry 1 still leads, so the
  // flood did not push out running entries.
  EXPECT_EQ(list.entries().size(), DownloadList::kMaxKept);
  EXPECT_EQ(list.active_count(), DownloadList::kMaxActive);
  EXPECT_EQ(list.entries().front().id, 1u);

  // Marking entry 1 done frees one running slot, and the next add takes it.
  list.find(1)->state = DownloadState::kDone;
  EXPECT_EQ(list.active_count(), DownloadList::kMaxActive - 1);
  EXPECT_TRUE(list.add("c").active());
  // forget_ended removes every ended entry, entry 1 among them, leaving only the kMaxActive
  // running ones.
  list.forget_ended();
  EXPECT_EQ(list.entries().size(), DownloadList::kMaxActive);
  EXPECT_EQ(list.find(1), nullptr);
}

TEST(DownloadTexts, SizesAndStatesInSpanish) {
  struct Size {
    std::uint64_t bytes;
    const char* text;
  };
  // Units are decimal and use a comma. 1080 bytes is 1.08 kB, shown as 1,1; 262144 is 262.144 kB,
  // shown with no decimal; 999999 rounds up to 1,0 MB rather than 1000 kB.
  const Size sizes[] = {{0, "0 bytes"},      {1, "1 byte"},      {999, "999 bytes"},
                        {1000, "1,0 kB"},    {1080, "1,1 kB"},   {262144, "262 kB"},
                        {2097152, "2,1 MB"}, {999999, "1,0 MB"}, {15300000000, "15,3 GB"}};
  for (const Size& s : sizes) EXPECT_EQ(size_text(s.bytes), s.text) << s.bytes;

  DownloadEntry e;
  EXPECT_EQ(status_text(e), "Preparando la descarga\u2026");
  e.state = DownloadState::kRunning;
  e.received = 262144;
  EXPECT_EQ(status_text(e), "Descargando: 262 kB");
  // Once total is known, the text shows received of total.
  e.total = 2097152;
  EXPECT_EQ(status_text(e), "Descargando: 262 kB de 2,1 MB");
  e.state = DownloadState::kDone;
  e.received = 2097152;
  EXPECT_EQ(status_text(e), "Completada: 2,1 MB");
  e.state = DownloadState::kCancelled;
  EXPECT_EQ(status_text(e), "Cancelada");
  e.state = DownloadState::kFailed;
  e.failure = DownloadFailure::kNoSpace;
  EXPECT_EQ(status_text(e), "Error: no queda espacio en el disco");
  e.failure = DownloadFailure::kFolderNotWritable;
  EXPECT_EQ(status_text(e), "Error: no se puede escribir en la carpeta de descargas");
}

}  // namespace
}  // namespace lumeto::shell
