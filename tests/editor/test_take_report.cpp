// The line the editor shows for a take the recorder dealt with: what the user must learn
// from it is where the frames are and, when something went wrong, why.
#include "editor/TakeReport.h"

#include <gtest/gtest.h>

namespace oru {
namespace {

TEST(TakeReport, NamesTheFilesAndFramesAndSaysWhyATakeEndedEarlyOrWasNotSaved) {
    struct Case {
        SavedTake take;
        std::string expected;
    };
    const Case cases[] = {
        {{"/p/2026-05-01-13-45-07.json", "/p/2026-05-01-13-45-07.csv", 270, ""},
         "Take saved: 2026-05-01-13-45-07.json, 2026-05-01-13-45-07.csv (270 frames)"},
        {{"/p/2026-05-01-13-45-07-1.json", "", 0, ""}, "Take saved: 2026-05-01-13-45-07-1.json (0 frames)"},
        {{"/p/a.json", "/p/a.csv", 12, "cannot write /p/a.csv.part: File too large"},
         "Take saved: a.json, a.csv (12 frames); it ended early: cannot write /p/a.csv.part: File too large"},
        {{"", "", 40, "cannot rename /p/b.json.part: Permission denied; the part files stay for recovery"},
         "Take not saved: cannot rename /p/b.json.part: Permission denied; the part files stay for recovery"},
    };
    for (const Case& c : cases) EXPECT_EQ(savedTakeMessage(c.take), c.expected);
}

} // namespace
} // namespace oru
