// Finding and making resource items, their counts and LRU membership, the loader list, guards,
// aliases and the whole-file loader.
#include "kernel/cmd/cmd.h"
#include "kernel/image/image_units.h"
#include "resource_test_fixture.h"
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvo {
namespace {

// A resource class that reads its file whole and counts its loads.
class counted_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    static inline int loads = 0;

    explicit counted_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Success means that ld_load_file gave back a data pointer. The count goes up before the load,
    // so a failed load is counted too.
    bool load() override {
        ++loads;
        return ld_load_file(item) != nullptr;
    }
};
const unit_attribute_t counted_u::attributes[] = {
    {&counted_u::descriptor, 0, UAT_END, nullptr, ""}};
// The fourth argument names resource_unit_u as the base class, and unit_create is handed over as
// the function that makes a unit. ExpectedClassMustMatchAnExistingItem depends on both when it
// asks for this class by its descriptor.
const unit_descriptor_t counted_u::descriptor =
    unit_describe("counted", "counted_u", &unit_create<counted_u>, &resource_unit_u::descriptor,
                  counted_u::attributes);

// The item must have a unit attached, because the unit pointer is followed without a check.
const unit_descriptor_t* class_of(const c_item_t* item) {
    return item->unit.get()->get_descriptor();
}

// Reads only the flag bit and does not walk the list. The tests that care about order look at
// lru_head and lru_tail of the manager instead.
bool in_lru(const c_item_t* item) {
    return (item->flags & C_ITEM_IN_LRU) != 0;
}

using resource_get = resource_fixture;

// Two gets of one path: whether they meet in one item, and that item's counts afterwards.
TEST_F(resource_get, ModesAndFlagsDecideSharingCountsAndLru) {
    write_file("a.txt", "hello");
    struct get_case_t {
        const char* what;
        // Modes 1, 2 and 3 look the path up and make an item if there is none; 2 and 3 also load
        // the data. Adding 4 takes a reference that the caller has to drop. Mode 0 makes a new
        // item on every get.
        uint32_t mode1, flags1, mode2, flags2;
        bool same;
        uint32_t references; // of the second item
        bool data;
        bool lru;
        uint32_t flags; // expected among 0x2, 0x10, 0x40 of the second item
    };
    // In "references kept", 3 | 4 loads the item and counts one reference, then 1 | 4 finds the
    // same item and counts a second, so 2 is expected. The anonymous case asks for no flags yet
    // ends with 0x50, which is 0x10 and 0x40 together.
    const get_case_t cases[] = {
        {"named twice", 1, 0, 1, 0, true, 0, false, false, 0},
        {"loaded twice", 3, 0, 3, 0, true, 0, true, true, 0},
        {"cached then named", 2, 0, 1, 0, true, 0, true, true, 0},
        {"references kept", 3 | 4, 0, 1 | 4, 0, true, 2, true, true, 0},
        {"private items are never shared", 3, 0x40, 3, 0x40, false, 0, true, true, 0x40},
        {"anonymous items are new and private", 0, 0, 0, 0, false, 0, false, false, 0x50},
        {"a later get bars from the LRU", 3, 0, 3, 0x2, true, 0, true, false, 0x2},
        {"barred from the start", 3, 0x2, 3, 0, true, 0, true, false, 0x2},
        {"destroy at once added later", 1 | 4, 0, 1 | 4, 0x10, true, 2, false, false, 0x10},
        {"unknown flags are ignored", 1, 0x801, 1, 0, true, 0, false, false, 0},
    };
    // Each case starts with an empty table, since the flush at the end of the loop removes what
    // the case before it made. Without that, the item counts and the flags would depend on the
    // order of the cases.
    for (const get_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        c_item_t* a = mm_get_resource(c.mode1, "/a.txt", nullptr, c.flags1);
        c_item_t* b = mm_get_resource(c.mode2, "/a.txt", nullptr, c.flags2);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a == b, c.same);
        EXPECT_EQ(item_count(), c.same ? 1u : 2u);
        EXPECT_EQ(b->references, c.references);
        EXPECT_EQ(b->holds_data(), c.data);
        EXPECT_EQ(in_lru(b), c.lru);
        // The mask leaves out bits the manager keeps for itself: "loaded twice" is in the LRU and
        // still expects 0 here.
        EXPECT_EQ(b->flags & MM_GET_FLAGS, c.flags);
        if (c.data) {
            EXPECT_EQ(data_of(b), "hello");
        }
        // No loader claims ".txt", so the item gets the plain class.
        EXPECT_EQ(class_of(b), &plain_u::descriptor);
        // The count is copied into n first because the last drop can destroy b, as it does in the
        // "destroy at once" case, and b must not be read after that. Dropping through b alone is
        // enough: where references are taken, a and b are the same item.
        for (uint32_t n = b->references; n != 0; --n)
            b->drop_reference();
        // The flush also takes items that are barred from the LRU, so the table must be empty for
        // every case.
        mm_flush_unused(nullptr);
        EXPECT_EQ(item_count(), 0u);
    }
}

// With its last reference gone, an item stays only if it holds data and is not marked. The three
// items show both ways to go and the one way to stay.
TEST_F(resource_get, LastReferenceDestroysMarkedItemsAndItemsWithoutData) {
    write_file("a.txt", "hello");
    // This item does hold data, so it is the mark alone that removes it on the drop.
    c_item_t* marked = mm_get_resource(3 | 4, "/a.txt", nullptr, C_ITEM_DESTROY_AT_ONCE);
    marked->drop_reference();
    EXPECT_EQ(item_count(), 0u);

    c_item_t* cached = mm_get_resource(3 | 4, "/a.txt", nullptr, 0);
    cached->drop_reference();
    EXPECT_EQ(item_count(), 1u) << "data stays cached in the LRU";
    // Mode 1 | 4 does not load, so the get succeeds although /b.txt was never written.
    c_item_t* empty = mm_get_resource(1 | 4, "/b.txt", nullptr, 0);
    empty->drop_reference();
    EXPECT_EQ(item_count(), 1u) << "an item without data goes with its last reference";
    mm_flush_unused(nullptr);
}

TEST_F(resource_get, LoaderIsChosenByExtensionLastRegisteredFirst) {
    // The loader lives on the stack, so it has to be unregistered before the test returns.
    resource_loader_t counted_loader(".tga", &counted_u::descriptor);
    struct path_case_t {
        const char* path;
        const unit_descriptor_t* cls;
    };
    // The extension is matched without regard to case and is taken from the last part of the path
    // only: "/folder.tga/readme" has none and gets the plain class. None of these files exists,
    // which is fine because mode 1 only names the item.
    const path_case_t before[] = {
        {"/textures/a.TGA", &targa_u::descriptor},
        {"/textures/a.png", &png_u::descriptor},
        {"/x.dds", &dds_u::descriptor},
        {"/folder.tga/readme", &plain_u::descriptor},
        {"/data/table.csv", &plain_u::descriptor},
        {"/noext", &plain_u::descriptor},
    };
    for (const path_case_t& c : before) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(class_of(mm_get_resource(1, c.path, nullptr, 0)), c.cls);
    }
    mm_flush_unused(nullptr);

    ASSERT_TRUE(mm_register_loader(&counted_loader));
    // Two loaders now accept ".tga", and the one registered last wins over the targa loader.
    EXPECT_EQ(class_of(mm_get_resource(1, "/b.tga", nullptr, 0)), &counted_u::descriptor);
    mm_unregister_loader(&counted_loader);
    // A path not yet in the table is needed here, because /b.tga still exists and keeps the class
    // it was made with.
    EXPECT_EQ(class_of(mm_get_resource(1, "/c.tga", nullptr, 0)), &targa_u::descriptor);
    mm_flush_unused(nullptr);
}

// A loader that accepts a path without naming a class is passed over.
TEST_F(resource_get, LoaderWithoutClassIsPassedOver) {
    resource_loader_t broken(".txt", nullptr);
    ASSERT_TRUE(mm_register_loader(&broken));
    captured_messages_t log;
    c_item_t* item = mm_get_resource(1, "/a.txt", nullptr, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(class_of(item), &plain_u::descriptor);
    // The refusal is logged as an error even though the get succeeds with the plain class.
    EXPECT_TRUE(log.has("[mem] The resource '/a.txt' type-guess failed.", MSG_ERROR));
    mm_unregister_loader(&broken);
    mm_flush_unused(nullptr);
}

TEST_F(resource_get, LoaderRegistrationErrors) {
    resource_loader_t loader(".x", &counted_u::descriptor);
    captured_messages_t log;
    EXPECT_TRUE(mm_register_loader(&loader));
    EXPECT_FALSE(mm_register_loader(&loader));
    EXPECT_TRUE(log.has("[mem] Attemp to register a resource loader for second time.", MSG_ERROR));
    mm_unregister_loader(&loader);
    // The flag in the loader follows its membership, and the second unregister below is refused
    // with its own message because the flag is already 0.
    EXPECT_EQ(loader.registered, 0);
    mm_unregister_loader(&loader);
    EXPECT_TRUE(
        log.has("[mem] Attempt to unregister a resource loader for second time.", MSG_ERROR));
    // Setting the flag by hand gets past the check for a second unregister, so the call reaches
    // the search of the list and fails there with the other message.
    loader.registered = 1;
    mm_unregister_loader(&loader);
    EXPECT_TRUE(log.has("[mem] Attempt to unregister an unknown resource loader.", MSG_ERROR));
}

TEST_F(resource_get, ExpectedClassMustMatchAnExistingItem) {
    write_file("a.txt", "hello");
    c_item_t* plain = mm_get_resource(1, "/a.txt", nullptr, 0);
    captured_messages_t log;
    // The item exists with the plain class, which is not a targa, so the get fails instead of
    // handing out an item of the wrong class.
    EXPECT_EQ(mm_get_resource(1, "/a.txt", &targa_u::descriptor, 0), nullptr);
    EXPECT_TRUE(log.has("[mem] The resource '/a.txt' type 'plain' does not match the expected "
                        "'targa'!",
                        MSG_ERROR));
    // The refused get must leave the count of the existing item as it was.
    EXPECT_EQ(plain->references, 0u);
    // A base class of the item's class is accepted as well as the exact class.
    EXPECT_EQ(mm_get_resource(1, "/a.txt", &resource_unit_u::descriptor, 0), plain);
    // A new path takes the expected class whatever its extension, if it is a concrete
    // resource class.
    EXPECT_EQ(class_of(mm_get_resource(1, "/b.txt", &counted_u::descriptor, 0)),
              &counted_u::descriptor);
    // Neither of the next two descriptors can be used: loader_texture_u is not a concrete class
    // and unit_t is not a resource class.
    EXPECT_EQ(mm_get_resource(1, "/c.txt", &loader_texture_u::descriptor, 0), nullptr);
    EXPECT_EQ(mm_get_resource(1, "/d.txt", &unit_t::descriptor, 0), nullptr);
    EXPECT_TRUE(log.has("[mem] The resource '/d.txt' unit-creation failed.", MSG_ERROR));
    // Only /a.txt and /b.txt are left; the failed gets of /c.txt and /d.txt leave no empty items
    // behind.
    EXPECT_EQ(item_count(), 2u);
    mm_flush_unused(nullptr);
}

TEST_F(resource_get, MissingPlainFileLeavesNoItem) {
    captured_messages_t log;
    // Mode 3 insists on the data, so a failed load returns null and the item just made for the
    // path is destroyed again.
    EXPECT_EQ(mm_get_resource(3, "/missing.txt", nullptr, 0), nullptr);
    EXPECT_TRUE(log.has("[ld] failed to open /missing.txt", MSG_ERROR));
    EXPECT_EQ(item_count(), 0u);

    // Somebody else's reference keeps the item.
    c_item_t* held = mm_get_resource(1 | 4, "/missing.txt", nullptr, 0);
    // The load fails again, but this time the item was there before the get and is referenced. It
    // stays, and its count is still 1.
    EXPECT_EQ(mm_get_resource(3, "/missing.txt", nullptr, 0), nullptr);
    EXPECT_EQ(item_count(), 1u);
    EXPECT_EQ(held->references, 1u);

    // A cached get returns the item with a warning.
    EXPECT_EQ(mm_get_resource(2, "/missing.txt", nullptr, 0), held);
    EXPECT_TRUE(log.has("[mem] Caching of the resource '/missing.txt' failed.", MSG_WARNING));
    // The item never got any data, so its last reference takes it out of the table without a
    // flush.
    held->drop_reference();
    EXPECT_EQ(item_count(), 0u);
}

TEST_F(resource_get, GuardPinsDataAndAlwaysDropsItsReference) {
    write_file("a.txt", "hello");
    c_item_t* item = mm_get_resource(1, "/a.txt", nullptr, 0);
    {
        // The item was only named so far, so the guard has to load it. It takes one reference and
        // one fix, and both go back at the end of the block.
        c_item_guard_t guard(item);
        ASSERT_NE(guard.data, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(guard.data), 5), "hello");
        EXPECT_EQ(item->references, 1u);
        EXPECT_EQ(item->fixes, 1u);
    }
    EXPECT_EQ(item->references, 0u);
    EXPECT_EQ(item->fixes, 0u);
    // Once it is neither fixed nor referenced, the loaded item becomes a candidate for eviction.
    EXPECT_TRUE(in_lru(item));

    c_item_t* missing = mm_get_resource(1, "/missing.txt", nullptr, 0);
    // The load fails here, so the guard has no data and yet still holds its reference. That
    // reference has to be dropped whether or not the load worked.
    c_item_guard_t guard(missing);
    EXPECT_EQ(guard.data, nullptr);
    EXPECT_EQ(missing->references, 1u);
    // Releasing by hand clears the guard's item, so nothing is left for the destructor to drop.
    // The missing item is destroyed by this call and must not be used afterwards; the one item
    // still counted is /a.txt.
    guard.release();
    EXPECT_EQ(guard.item, nullptr);
    EXPECT_EQ(item_count(), 1u) << "the unloadable item went with the guard's reference";
    mm_flush_unused(nullptr);
}

TEST_F(resource_get, UnfixNeverPutsABarredItemIntoTheLru) {
    write_file("a.txt", "hello");
    c_item_t* item = mm_get_resource(3, "/a.txt", nullptr, C_ITEM_NO_LRU);
    ASSERT_NE(item->fix_data(), nullptr);
    // The end of a fix is where an ordinary loaded item joins the LRU, so this is where the
    // barring flag has to be respected.
    item->unfix_data();
    EXPECT_FALSE(in_lru(item));
    mm_flush_unused(nullptr);
}

// Using an item's data makes it the most recently used.
TEST_F(resource_get, FixingDataMovesTheItemToTheRecentEndOfTheLru) {
    write_file("a.txt", "a");
    write_file("b.txt", "b");
    c_item_t* a = mm_get_resource(3, "/a.txt", nullptr, 0);
    c_item_t* b = mm_get_resource(3, "/b.txt", nullptr, 0);
    ASSERT_TRUE(a && b);
    // The head is the least recently used end. Since a was loaded before b, it starts there, and
    // the fix and unfix below swap the two.
    ASSERT_EQ(manager().lru_head, a);
    ASSERT_EQ(manager().lru_tail, b);
    ASSERT_NE(a->fix_data(), nullptr);
    a->unfix_data();
    EXPECT_EQ(manager().lru_head, b);
    EXPECT_EQ(manager().lru_tail, a);
    mm_flush_unused(nullptr);
}

// "mm_flush" destroys the unreferenced items; "mm_defrag" unloads what may be unloaded, destroys
// what is then empty and unreferenced, and slides the remaining data down over the freed space.
TEST_F(resource_get, FlushAndDefragmentCommands) {
    // Each file is 4096 bytes of the first letter of its name, so the contents show which file a
    // block came from.
    for (const char* name : {"cached.txt", "held.txt", "barred.txt"})
        write_file(name, std::string(4096, name[0]));
    // The held item is loaded first so that its data lies below that of the barred item. Unloading
    // it then opens a gap for the barred data to slide into.
    c_item_t* held = mm_get_resource(3 | 4, "/held.txt", nullptr, 0);
    mm_get_resource(3, "/cached.txt", nullptr, 0);
    ASSERT_NE(held, nullptr);
    cmd_execute("mm_flush", CMD_NOW);
    EXPECT_EQ(item_count(), 1u);
    EXPECT_TRUE(held->holds_data());

    // The flush destroyed the first cached item, so it has to be made again. The two gets differ
    // only in the flag, which decides which one the defragmentation may unload.
    c_item_t* cached = mm_get_resource(3, "/cached.txt", nullptr, 0);
    c_item_t* barred = mm_get_resource(3, "/barred.txt", nullptr, C_ITEM_NO_LRU);
    ASSERT_TRUE(cached && barred);
    // The address is kept because the defragmentation changes barred->data. Code that holds such a
    // raw pointer without a fix would be left with the old place.
    const void* barred_data = barred->data;
    ASSERT_GT(barred_data, held->data);
    cmd_execute("mm_defrag", CMD_NOW);
    EXPECT_EQ(item_count(), 2u) << "the cached item is gone";
    // A reference keeps the item but not its data: it is still counted in the table, now empty.
    EXPECT_FALSE(held->holds_data());
    ASSERT_TRUE(barred->holds_data());
    // The bytes have to move along with the block.
    EXPECT_EQ(data_of(barred), std::string(4096, 'b'));
    EXPECT_LT(barred->data, barred_data) << "the barred item's data was not moved down";
    EXPECT_TRUE(manager().check());
    held->drop_reference();
    mm_flush_unused(nullptr);
}

TEST_F(resource_get, ReloadAndAliases) {
    write_file("a.txt", "hello");
    c_item_t* a = mm_get_resource(3 | 4, "/a.txt", nullptr, 0);
    c_item_t* b = mm_get_resource(1 | 4, "/b.txt", nullptr, 0);
    // The path is not in the table, so there is nothing to reload and the result is 0.
    EXPECT_EQ(mm_reload("/nothing"), 0u);
    EXPECT_EQ(mm_reload("/a.txt"), RESOURCE_RELOAD_UNSUPPORTED);
    // An anonymous item cannot be found by a path, so its reload is called on the item itself. It
    // holds no reference and goes with the flush at the end.
    EXPECT_EQ(mm_get_resource(0, "", nullptr, 0)->reload(), RESOURCE_RELOAD_ANONYMOUS);

    // The alias takes a reference on its target, so a goes from 1 to 2 and cannot vanish while b
    // points at it.
    b->set_alias(a);
    EXPECT_EQ(b->resolve(), a);
    EXPECT_EQ(a->resolve(), a);
    EXPECT_EQ(a->references, 2u);
    EXPECT_EQ(mm_reload("/b.txt"), RESOURCE_RELOAD_ALIAS);
    // A null alias gives that reference back, and b stands for itself again.
    b->set_alias(nullptr);
    EXPECT_EQ(b->resolve(), b);
    EXPECT_EQ(a->references, 1u);

    // Destroying the aliasing item drops its reference on the target.
    b->set_alias(a);
    // This is b's only reference and b holds no data, so the drop destroys it and b must not be
    // used again.
    b->drop_reference();
    EXPECT_EQ(a->references, 1u);
    a->drop_reference();
    mm_flush_unused(nullptr);
    EXPECT_EQ(item_count(), 0u);
}

TEST_F(resource_get, NameHashReadsCharactersAsSigned) {
    EXPECT_EQ(mm_item_name_hash(""), 0u);
    // Each step is h * 29 + c, so this gives 97 * 29 + 98 = 2911. That is below 0x10000, so adding
    // h >> 16 at the end changes nothing.
    EXPECT_EQ(mm_item_name_hash("ab"), 97u * 29 + 98);
    // 0xFF is -1: h = 0xFFFFFFFF, plus h >> 16 wraps to 0xFFFE.
    EXPECT_EQ(mm_item_name_hash("\xff"), 0xFFFEu);
}

TEST_F(resource_get, WholeFileLoader) {
    write_file("empty.bin", "");
    write_file("gone.bin", "soon gone");
    captured_messages_t log;
    c_item_t* empty = mm_get_resource(3, "/empty.bin", nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0u);
    // A loaded empty file still has a data pointer, so a size of 0 is not mistaken for a failed
    // load.
    EXPECT_NE(empty->data, nullptr);

    // The file vanishes between the get and the load.
    c_item_t* gone = mm_get_resource(1, "/gone.bin", nullptr, 0);
    remove_file("gone.bin");
    EXPECT_FALSE(gone->make_valid());
    EXPECT_TRUE(log.has("[ld] failed to open /gone.bin", MSG_ERROR));

    // A read that fails (an archive entry shorter than its stated size) gives the data back
    // and leaves the item neither fixed nor in the LRU.
    write_file("short.krv", ufs_test::zip_build(
                                {{"short.bin", "short", 8, ufs_test::HOST_UNIX, 0xFFFFFFFF, 100}}));
    fs_device_t* archive = ufs_mount(true, host_path("short.krv").generic_string().c_str(), FS_TYPE_ZIP, "/zip", 1);
    ASSERT_NE(archive, nullptr);
    c_item_t* short_item = mm_get_resource(1, "/zip/short.bin", nullptr, 0);
    ASSERT_NE(short_item, nullptr);
    EXPECT_FALSE(short_item->make_valid());
    EXPECT_TRUE(log.has("[ld] failed to read /zip/short.bin", MSG_ERROR));
    EXPECT_FALSE(short_item->holds_data());
    EXPECT_EQ(short_item->fixes, 0u);
    EXPECT_FALSE(in_lru(short_item));
    // The block taken for the failed read has gone back to the pool, and the manager's own check
    // must still hold.
    EXPECT_TRUE(manager().check());
    // The archive is unmounted before it is deleted, so that the file system does not keep a
    // pointer to a dead device.
    ufs_get_device()->unmount(archive);
    delete archive;

    // A file larger than a quarter of the pool is refused instead of stopping the program.
    const uint64_t big = memory_server->pool_size / 4 + 1;
    write_file("big.bin", "");
    // Resizing gives the file its length without the test having to write that many bytes.
    std::filesystem::resize_file(folder / "big.bin", big);
    EXPECT_EQ(mm_get_resource(3, "/big.bin", nullptr, 0), nullptr);
    EXPECT_TRUE(
        log.has("[ld] failed to fit (/big.bin) in memory, reported size: " + std::to_string(big),
                MSG_ERROR));
    mm_flush_unused(nullptr);
    EXPECT_EQ(item_count(), 0u);
}

} // namespace
} // namespace kelvo
