// The owning handles every GLib reference of the shell goes through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

// The shell's private headers are not on the test's include path.
#include "../../veld/glib/handles.hpp"

namespace veld::glib {
namespace {

unsigned references(gpointer object) { return G_OBJECT(object)->ref_count; }

TEST(ErrorSlot, HoldsWhatTheLastCallReportedAndAskingDoesNotChangeIt) {
    auto folder = std::filesystem::temp_directory_path() / ("veld-error-slot-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "present") << "text";
    ErrorSlot failure;
    EXPECT_FALSE(failure);
    gchar* contents = nullptr;

    EXPECT_FALSE(g_file_get_contents((folder / "missing").c_str(), &contents, nullptr, failure.out()));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure);  // asking twice: still there
    EXPECT_NE(failure.message().find("missing"), std::string::npos) << failure.message();
    EXPECT_EQ(failure.get()->domain, G_FILE_ERROR);

    // The next call starts from an empty slot, as GLib requires.
    ASSERT_TRUE(g_file_get_contents((folder / "present").c_str(), &contents, nullptr, failure.out()));
    GCharPtr owned(contents);
    EXPECT_FALSE(failure);
    EXPECT_EQ(failure.message("none"), "none");
    EXPECT_STREQ(owned.get(), "text");
    std::filesystem::remove_all(folder);
}

int freed = 0;
void count_free(int* value) {
    ++freed;
    delete value;
}

TEST(Handle, FreesWithItsFunctionOnceWhenItGoes) {
    freed = 0;
    {
        Handle<int, count_free> first(new int(1));
        Handle<int, count_free> second(std::move(first));
        Handle<int, count_free> empty;
    }
    EXPECT_EQ(freed, 1);
}

TEST(Ref, EachWayOfTakingAnObjectOwnsExactlyOneReference) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    {
        auto adopted = Ref<GObject>::adopt(object);  // takes over the creation reference
        EXPECT_EQ(references(object), 1u);
        {
            auto borrowed = Ref<GObject>::borrow(object);
            Ref<GObject> copy = borrowed;
            EXPECT_EQ(references(object), 3u);
            Ref<GObject> moved = std::move(copy);
            EXPECT_EQ(references(object), 3u);
            moved.reset();
            EXPECT_EQ(references(object), 2u);
        }
        EXPECT_EQ(references(object), 1u);
        g_object_ref(object);  // kept past the handle, to look at it afterwards
    }
    EXPECT_EQ(references(object), 1u);
    g_object_unref(object);

    GInitiallyUnowned* floating = G_INITIALLY_UNOWNED(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    auto sunk = Ref<GInitiallyUnowned>::sink(floating);
    EXPECT_FALSE(g_object_is_floating(floating));
    EXPECT_EQ(references(floating), 1u);
}

}  // namespace
}  // namespace veld::glib
