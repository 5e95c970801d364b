// The console history file as the history line reads it: a file larger than any history is
// refused with its error before it is scanned, and a longer history gives its first 25 lines.
#include "ui/console/ui_historyline.h"
#include "ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

class UiHistoryFileTest : public ui_fixture {
  protected:
    // The history a new history line reads from a file of that content.
    std::vector<std::string> history_read(const std::string& content) {
        write_file(ui::HISTORY_PATH, content);
        owner_ptr_t<unit_base_t> unit(
            get_default_unit_system()->create_unit(&ui::historyline_u::descriptor));
        auto* line = static_cast<ui::historyline_u*>(unit.get());
        if (!line)
            return {"no history line"};
        messages.lines.clear();
        line->load_history();
        return line->history;
    }
};

TEST_F(UiHistoryFileTest, AnOversizedHistoryFileIsRefusedUnread) {
    // A unit file's header, then bytes the scanner would otherwise walk one by one.
    const std::string head = "SiiNunit\n{\n";
    EXPECT_EQ(history_read(head + std::string(ui::HISTORY_FILE_SIZE_MAX + 1 - head.size(), '\0')),
              std::vector<std::string>{});
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"load_unit_tree() - The file (/home/.history.sii) is too "
                                       "large: 1048577 bytes (at most 1048576)."});
}

// A history of exactly the largest size is still read.
TEST_F(UiHistoryFileTest, AHistoryFileAtTheSizeLimitIsRead) {
    std::string text =
        "SiiNunit\n{\nui::history_storage : .h {\n item: 1\n item[0]: \"echo hi\"\n}\n}\n";
    text.resize(ui::HISTORY_FILE_SIZE_MAX, ' ');
    EXPECT_EQ(history_read(text), std::vector<std::string>{"echo hi"});
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
}

TEST_F(UiHistoryFileTest, AHistoryOfMoreThan25LinesGivesItsFirst25) {
    std::string text = "SiiNunit\n{\nui::history_storage : .h {\n item: 30\n";
    std::vector<std::string> first;
    for (int i = 0; i < 30; ++i) {
        text += " item[" + std::to_string(i) + "]: l" + std::to_string(i) + "\n";
        if (i < 25)
            first.push_back("l" + std::to_string(i));
    }
    EXPECT_EQ(history_read(text + "}\n}\n"), first);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
}

} // namespace
} // namespace kelvo
