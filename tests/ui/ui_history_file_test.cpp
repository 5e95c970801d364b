// The console history file as the history line reads it: a file larger than any history is
// refused with its error before it is scanned.
#include "ui/ui_fixture.h"
#include "ui/ui_historyline.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

using UiHistoryFileTest = ui_fixture;

TEST_F(UiHistoryFileTest, AnOversizedHistoryFileIsRefusedUnread) {
    // A unit file's header, then bytes the scanner would otherwise walk one by one.
    const std::string head = "SiiNunit\n{\n";
    write_file(ui::HISTORY_PATH,
               head + std::string(ui::HISTORY_FILE_SIZE_MAX + 1 - head.size(), '\0'));
    owner_ptr_t<unit_base_t> unit(
        get_default_unit_system()->create_unit(&ui::historyline_u::descriptor));
    auto* line = static_cast<ui::historyline_u*>(unit.get());
    ASSERT_NE(line, nullptr);
    messages.lines.clear();
    line->load_history();
    EXPECT_TRUE(line->history.empty());
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"load_unit_tree() - The file (/home/.history.sii) is too "
                                       "large: 1048577 bytes (at most 1048576)."});
}

// A history of exactly the largest size is still read.
TEST_F(UiHistoryFileTest, AHistoryFileAtTheSizeLimitIsRead) {
    std::string text = "SiiNunit\n{\nui::history_storage : .h {\n item: 1\n item[0]: \"echo hi\"\n}\n}\n";
    text.resize(ui::HISTORY_FILE_SIZE_MAX, ' ');
    write_file(ui::HISTORY_PATH, text);
    owner_ptr_t<unit_base_t> unit(
        get_default_unit_system()->create_unit(&ui::historyline_u::descriptor));
    auto* line = static_cast<ui::historyline_u*>(unit.get());
    ASSERT_NE(line, nullptr);
    messages.lines.clear();
    line->load_history();
    EXPECT_EQ(line->history, std::vector<std::string>{"echo hi"});
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
}

} // namespace
} // namespace kelvo
