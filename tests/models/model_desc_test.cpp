// The ".kmd" descriptor resource: the writer's files read back, the geometry found beside it,
// lookups and their messages, attributes per variant, material paths, damaged files and the
// factory's steps.
#include "k3core/strings/strings_local.h"
#include "models/model_fixture.h"
#include "models/model_object.h"
#include "units/tie/unit_resource_tie.h"

#include <cstring>
#include <functional>

namespace kelvo {
namespace {

// The path is part of the text, so it matches only for descriptors loaded as "/m/d.kmd", the path
// that load() uses.
const char* const MALFORMED = "[model] Model descriptor '/m/d.kmd' is malformed.";

// Puts the sample geometry at "/m/d.kmg" before each test. A descriptor that load() writes to
// "/m/d.kmd" therefore has a geometry of the same stem beside it.
class ModelDescTest : public model_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(model_fixture::SetUp());
        write_file("/m/d.kmg", model_write::write_geometry(sample_geometry()));
    }
    // Writes the bytes and loads them, returning null when they are refused. forget() goes first
    // because tests call this repeatedly with the same path and each call has to see its own
    // bytes, not an earlier resource.
    model_desc_u* load(const std::string& bytes) {
        forget();
        write_file("/m/d.kmd", bytes);
        return get_model_desc_resource("/m/d.kmd");
    }
};

TEST_F(ModelDescTest, WriterFilesReadBackFieldByField) {
    model_desc_u* desc = load(model_write::write_descriptor(sample_descriptor()));
    ASSERT_NE(desc, nullptr) << testing::PrintToString(errors());
    EXPECT_EQ(desc->get_material_count(), 2u);
    EXPECT_EQ(desc->get_look_count(), 2u);
    EXPECT_EQ(desc->get_variant_count(), 3u);
    EXPECT_EQ(desc->get_part_count(), 2u);
    token_t token;
    // Packing a name into a token can fail, so it is asserted before the token is compared with
    // anything.
    ASSERT_TRUE(token_from_string("dirty", token));
    EXPECT_EQ(desc->get_look_token(1), token);
    ASSERT_TRUE(token_from_string("closed", token));
    EXPECT_EQ(desc->get_variant_token(2), token);
    EXPECT_EQ(desc->find_variant_by_token(token), 2);
    // Past the tables: no token.
    EXPECT_EQ(desc->get_look_token(2), token_t{});
    EXPECT_EQ(desc->get_variant_token(3), token_t{});
    // The look is stored as "dirty": the lookup does not depend on the case of the letters.
    EXPECT_EQ(desc->find_look("Dirty"), 1);

    string_local_t<64> text;
    // With two materials and two looks, index 2 is the first one outside. The buffer still holds
    // the previous path at the second call, so the empty result shows that the text is cleared
    // rather than left alone.
    desc->get_material_name(text, 1, 1);
    EXPECT_STREQ(text.c_str(), "sub/d.mat");
    desc->get_material_name(text, 2, 0); // outside the table
    EXPECT_STREQ(text.c_str(), "");

    // The result is an index into one attribute list shared by all parts, not a position within
    // the part. Part 0 owns records 0 to 2, so the first record of part 1 is 3.
    EXPECT_EQ(desc->find_part_attribute(0, "weight"), 2);
    EXPECT_EQ(desc->find_part_attribute(1, "visible"), 3);
    EXPECT_EQ(desc->find_part_attribute(1, "weight"), -1); // only the part's own range
    EXPECT_EQ(desc->find_part_attribute(0, "bad-name"), -1);
    uint32_t value = 0;
    for (uint32_t v = 0; v < 3; ++v) {
        ASSERT_TRUE(desc->get_part_attribute_value("weight", value, v, 0));
        // The weight differs per variant: 10, 20 and 30 for variants 0, 1 and 2. A read from the
        // wrong variant row would show up here.
        EXPECT_EQ(value, 10 * (v + 1));
    }
    EXPECT_FALSE(desc->get_part_attribute_value("surface", value, 0, 0)); // a string
    EXPECT_FALSE(desc->get_part_attribute_value("weight", value, 3, 0));  // no variant 3
    EXPECT_FALSE(desc->get_part_attribute_value("weight", value, 0, 2));  // no part 2
    // The failed lookups above, whether by name, type, variant or part, are silent. Only look and
    // variant names that are not found get a message, as LookupMessages shows.
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(ModelDescTest, VisibilityAndStringsPerVariant) {
    model_desc_u* desc = load(model_write::write_descriptor(sample_descriptor()));
    ASSERT_NE(desc, nullptr);
    uint32_t shown[3];
    for (uint32_t v = 0; v < 3; ++v)
        ASSERT_TRUE(desc->get_part_attribute_value("visible", shown[v], v, 1));
    EXPECT_EQ(shown[0], 1u);
    EXPECT_EQ(shown[1], 1u);
    EXPECT_EQ(shown[2], 0u); // hidden by variant 2 only
    for (uint32_t v = 0; v < 3; ++v) {
        // The buffer is made afresh with other text in each round, so a call that wrote nothing
        // could not pass on the result of the round before.
        string_local_t<16> text("unchanged");
        ASSERT_TRUE(desc->get_part_attribute_string(text, "surface", v, 0));
        EXPECT_STREQ(text.c_str(), "metal");
    }
    string_local_t<16> text("unchanged");
    // A number asked for as a string is refused and the caller's text is left as it was, unlike
    // get_material_name, which clears it.
    EXPECT_FALSE(desc->get_part_attribute_string(text, "weight", 0, 0));
    EXPECT_STREQ(text.c_str(), "unchanged");
}

TEST_F(ModelDescTest, LookupMessages) {
    model_desc_u* desc = load(model_write::write_descriptor(sample_descriptor()));
    ASSERT_NE(desc, nullptr);
    // "bad-name" cannot be packed into a token, so it gives -1 without a message. "rusty" can be
    // packed but is no look of this model, and that is reported.
    EXPECT_EQ(desc->find_look("bad-name"), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(desc->find_look("rusty"), -1);
    token_t token;
    // Packing folds the case, which is why the message below says 'ajar' although the name was
    // given as "Ajar".
    ASSERT_TRUE(token_from_string("Ajar", token));
    EXPECT_EQ(desc->find_variant_by_token(token), -1);
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "[model] Unknown look name 'rusty' on model '/m/d.kmd'",
                            "[model] Unknown variant name 'ajar' on model '/m/d.kmd'"}));
}

TEST_F(ModelDescTest, WrongVersionIsRefused) {
    std::string bytes = model_write::write_descriptor(sample_descriptor());
    // The version is the first field of the file, and its low byte comes first. Changing that byte
    // turns 4 into 3 and leaves the rest of the file intact, so the version message appears
    // instead of the malformed one.
    bytes[0] = 3;
    EXPECT_EQ(load(bytes), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"[model] Model descriptor '/m/d.kmd' has "
                                                 "incorrect file version 3 - expected version 4"});
}

TEST_F(ModelDescTest, GeometryIsFoundBesideTheDescriptor) {
    model_desc_u* desc = load(model_write::write_descriptor(sample_descriptor()));
    ASSERT_NE(desc, nullptr);
    ASSERT_TRUE(desc->ensure_geometry());
    EXPECT_STREQ(desc->folder.c_str(), "/m");
    ASSERT_NE(desc->geometry.get(), nullptr);
    // The geometry path is the descriptor's own path with the extension changed from ".kmd" to
    // ".kmg".
    EXPECT_STREQ(desc->geometry->item->name(), "/m/d.kmg");
    // Once tied, the geometry stays.
    model_geom_u* first = desc->geometry.get();
    EXPECT_TRUE(desc->ensure_geometry());
    EXPECT_EQ(desc->geometry.get(), first);

    // There is no "/m/lonely.kmg". The descriptor still loads, because the geometry is looked for
    // only when ensure_geometry() is called.
    write_file("/m/lonely.kmd", model_write::write_descriptor(sample_descriptor()));
    model_desc_u* lonely = get_model_desc_resource("/m/lonely.kmd");
    ASSERT_NE(lonely, nullptr);
    EXPECT_FALSE(lonely->ensure_geometry());
}

TEST_F(ModelDescTest, MaterialPaths) {
    struct case_t {
        const char* folder;
        const char* path;
        const char* expected;
    };
    // A relative path is joined to the folder with one slash, and a leading slash makes the path
    // stand on its own. A folder that already ends in either kind of slash gets no second one, and
    // an empty folder gives a path from the root.
    for (const case_t& c : {case_t{"/model/bus", "paint.mat", "/model/bus/paint.mat"},
                            case_t{"/model/bus", "/material/a.mat", "/material/a.mat"},
                            case_t{"/model/bus/", "paint.mat", "/model/bus/paint.mat"},
                            case_t{"/model\\", "paint.mat", "/model\\paint.mat"},
                            case_t{"", "paint.mat", "/paint.mat"}}) {
        string_local_t<64> out;
        EXPECT_TRUE(model_material_path(out, c.folder, c.path));
        EXPECT_STREQ(out.c_str(), c.expected) << c.folder << " + " << c.path;
    }
}

// Each case damages one thing and must give null with exactly one malformed message. The model
// hook changes the description before it is written; the bytes hook edits the finished file, for
// damage that the writer would not produce.
TEST_F(ModelDescTest, DamagedFilesAreRefused) {
    // Takes the pointer from the string on every call, since a pointer kept across a resize could
    // be left dangling.
    auto header = [](std::string& b) { return reinterpret_cast<model_desc_header_t*>(b.data()); };
    struct case_t {
        const char* name;
        std::function<void(model_write::descriptor_t&)> model;
        std::function<void(std::string&)> bytes;
    };
    // Large counts also test the arithmetic of the size checks: 0x40000000 entries of 4 or 8 bytes
    // come to 0 in 32 bits, so a wrapped product would look as if it fitted.
    const case_t cases[] = {
        {"short header", {}, [](std::string& b) { b.resize(MODEL_DESC_HEADER_SIZE - 1); }},
        {"no look", [](auto& d) { d.looks.clear(), d.materials.clear(); }, {}},
        {"no variant", [](auto& d) { d.variants.clear(); }, {}},
        {"huge look count", {}, [&](std::string& b) { header(b)->look_count = 0x40000000; }},
        {"variant rows outside",
         {},
         [&](std::string& b) { header(b)->variant_row_size = 1u << 20; }},
        {"material table outside",
         {},
         [&](std::string& b) { header(b)->material_count = 0xFFFFFFFF; }},
        {"range end before its first",
         {},
         [&](std::string& b) {
             // With first 2 and end 1 the unsigned length end - first wraps to 0xFFFFFFFF, so the
             // order has to be checked before the length is used.
             reinterpret_cast<model_attribute_range_t*>(b.data() + header(b)->range_offset)->first =
                 2;
             reinterpret_cast<model_attribute_range_t*>(b.data() + header(b)->range_offset)->end =
                 1;
         }},
        {"range past the records",
         {},
         [&](std::string& b) {
             reinterpret_cast<model_attribute_range_t*>(b.data() + header(b)->range_offset)->end =
                 0x10000000;
         }},
        {"value outside the row",
         {},
         [&](std::string& b) {
             // The value is an offset into the variant row. At row size - 3 only 3 bytes remain,
             // one short of a 32-bit number.
             reinterpret_cast<model_attribute_t*>(b.data() + header(b)->attribute_offset)->value =
                 header(b)->variant_row_size - 3;
         }},
        {"text outside the file",
         {},
         [&](std::string& b) {
             // The file's size is the smallest offset that lies outside it, so this catches a
             // bounds check that is off by one.
             reinterpret_cast<model_attribute_t*>(b.data() + header(b)->attribute_offset)[1].value =
                 uint32_t(b.size());
         }},
        {"material path without its end",
         {},
         [&](std::string& b) {
             // Two looks of two materials make four table entries, so entry 3 is the last path,
             // "sub/d.mat". Cutting the file two bytes into it leaves "su" with no terminating
             // zero, although the offset itself is still inside the file.
             const uint32_t at =
                 reinterpret_cast<uint32_t*>(b.data() + header(b)->material_offset)[3];
             b.resize(at + 2);
         }},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        model_write::descriptor_t d = sample_descriptor();
        // Cases leave the hook they do not need as an empty function, which tests as false;
        // calling it would throw.
        if (c.model)
            c.model(d);
        std::string bytes = model_write::write_descriptor(d);
        if (c.bytes)
            c.bytes(bytes);
        // Drops the lines of the previous case, so that the check below sees only what this one
        // reports.
        messages.lines.clear();
        EXPECT_EQ(load(bytes), nullptr);
        EXPECT_EQ(errors(), std::vector<std::string>{MALFORMED});
    }
}

// The descriptor and its geometry are checked against each other when they are tied.
TEST_F(ModelDescTest, GeometryThatDoesNotFitIsRefused) {
    // Both descriptors are sound by themselves and load; only the comparison with the geometry can
    // refuse them. The first has one part fewer than the geometry, the second has one material
    // where the geometry refers to two.
    for (bool parts : {true, false}) {
        SCOPED_TRACE(parts ? "part count" : "material index");
        model_write::descriptor_t d = sample_descriptor();
        if (parts)
            d.parts.pop_back();
        else
            d.material_count = 1;
        // The rows of the looks are cut to one material as well, to keep the written table in step
        // with the lowered count. Otherwise the file itself could be at fault rather than the
        // pairing.
        if (!parts)
            for (auto& row : d.materials)
                row.resize(1);
        model_desc_u* desc = load(model_write::write_descriptor(d));
        ASSERT_NE(desc, nullptr);
        messages.lines.clear();
        EXPECT_FALSE(desc->ensure_geometry());
        EXPECT_EQ(desc->geometry.get(), nullptr);
        EXPECT_EQ(errors(), std::vector<std::string>{MALFORMED});
        // A failed tie leaves no geometry behind, so the factory has nothing to build from and
        // returns null.
        EXPECT_EQ(desc->create_template_default(), nullptr);
    }
}

// A stand-in for the classes the factory makes: a resource-free unit that records its steps.
struct made_u : unit_t {
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit made_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Gives back the data locks that the factory handed over in the set-up step. The pointer is
    // null if set-up never ran, and then there is nothing to release.
    ~made_u() override {
        if (desc)
            desc->unlock_data();
    }

    std::vector<std::string> steps;
    model_desc_u* desc = nullptr;
};
// The table holds just its end marker: the unit adds no attributes of its own.
const unit_attribute_t made_u::attributes[] = {{&made_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t made_u::descriptor =
    unit_describe("made", "made_u", &unit_create<made_u>, &unit_t::descriptor, made_u::attributes);

// Makes the set-up step of made_class fail. It is a namespace variable because the steps are plain
// functions that cannot capture, and a test that sets it must set it back.
bool refuse_setup = false;

// The steps in order: set-up, look, packets, variant. Each records its call with its arguments, so
// a test can compare the exact sequence. The casts rely on the descriptor given first, which makes
// the factory create a made_u.
const model_factory_class_t made_class = {
    &made_u::descriptor,
    [](unit_base_t* unit, model_desc_u* desc, model_geom_u* geom, bool rigid) {
        auto* made = static_cast<made_u*>(unit);
        made->steps.push_back(std::string("setup ") + geom->item->name() +
                              (rigid ? " rigid" : " skinned") +
                              ((unit->flags & UNIT_FLAG_OWNED) ? " owned" : ""));
        // The unit holds the data locks from here on, whether its set-up succeeds or not.
        made->desc = desc;
        // The descriptor is stored before this refusal, so the destructor of the refused unit
        // still releases the locks.
        return !refuse_setup;
    },
    [](unit_base_t* unit, uint32_t look, const string& folder) {
        static_cast<made_u*>(unit)->steps.push_back("look " + std::to_string(look) + " " +
                                                    folder.c_str());
    },
    [](unit_base_t* unit, const model_packet_map_t* packets) {
        static_cast<made_u*>(unit)->steps.push_back(packets ? "packets" : "no packets");
    },
    [](unit_base_t* unit, uint32_t variant) {
        static_cast<made_u*>(unit)->steps.push_back("variant " + std::to_string(variant));
    },
};

TEST_F(ModelDescTest, FactoryStepsAndRefusals) {
    model_desc_u* desc = load(model_write::write_descriptor(sample_descriptor()));
    ASSERT_NE(desc, nullptr);
    // Without the classes of the later layers the factory makes nothing.
    EXPECT_EQ(desc->create_instance(0, 0, true), nullptr);
    // The registration outlives the test body, so the same three kinds are cleared again at the
    // end.
    for (auto kind : {MODEL_FACTORY_INSTANCE, MODEL_FACTORY_OBJECT, MODEL_FACTORY_TEMPLATE})
        model_factory_register(kind, &made_class);

    using steps_t = std::vector<std::string>;
    // Uses EXPECT and a fallback because a fatal assertion cannot be used in a function that
    // returns a value. A null unit gives an empty list, which then fails the comparison.
    auto steps = [](unit_base_t* unit) {
        EXPECT_NE(unit, nullptr);
        return unit ? static_cast<made_u*>(unit)->steps : steps_t{};
    };
    owner_ptr_t<unit_base_t> held;
    held = desc->create_object_names("dirty", "open", nullptr, false);
    // "dirty" is look 1 and "open" is variant 1. The packets step runs for objects even when no
    // packets are given; instances and templates go from the look straight to the variant, as the
    // lists below show.
    EXPECT_EQ(steps(held.get()),
              (steps_t{"setup /m/d.kmg skinned owned", "look 1 /m", "no packets", "variant 1"}));
    // The factory gave up its hold: the caller owns the unit alone.
    ASSERT_NE(held.get(), nullptr);
    EXPECT_EQ(held->ref_count, 1);
    // The data stays locked while the unit exists.
    EXPECT_TRUE(desc->item->is_pinned());
    EXPECT_TRUE(desc->geometry->item->is_pinned());
    held = desc->create_instance_names("clean", "closed", true);
    EXPECT_EQ(steps(held.get()), (steps_t{"setup /m/d.kmg rigid owned", "look 0 /m", "variant 2"}));
    held = desc->create_template_names("clean", "default", false);
    EXPECT_EQ(steps(held.get()),
              (steps_t{"setup /m/d.kmg skinned owned", "look 0 /m", "variant 0"}));
    held = desc->create_template_default();
    // The default template gets the set-up step alone: no look or variant is applied, and it is
    // made rigid.
    EXPECT_EQ(steps(held.get()), (steps_t{"setup /m/d.kmg rigid owned"}));
    held = nullptr;
    // Dropping the last reference only queues the unit for destruction. The locks are released in
    // its destructor, so the queue has to be flushed before the pins are checked.
    unit_flush_deferred_destroy();
    EXPECT_FALSE(desc->item->is_pinned());
    EXPECT_FALSE(desc->geometry->item->is_pinned());
    EXPECT_EQ(errors(), std::vector<std::string>{});

    // Unknown or unpackable names, indices outside the descriptor and a failing set-up make
    // nothing and leave nothing locked. The variant is resolved first: with both unknown only
    // the variant is reported.
    EXPECT_EQ(desc->create_instance_names("rusty", "open", true), nullptr);
    EXPECT_EQ(desc->create_instance_names("rusty", "ajar", true), nullptr);
    EXPECT_EQ(desc->create_object_names("rusty", "ajar", nullptr, true), nullptr);
    EXPECT_EQ(desc->create_template_names("rusty", "ajar", true), nullptr);
    EXPECT_EQ(desc->create_object_names("clean", "bad-name", nullptr, true), nullptr);
    // The first indices out of range: looks are 0 and 1, variants 0 to 2. Both calls fail without
    // a message, as the list of errors below shows.
    EXPECT_EQ(desc->create_instance(2, 0, true), nullptr);
    EXPECT_EQ(desc->create_template(0, 3, true), nullptr);
    refuse_setup = true;
    EXPECT_EQ(desc->create_instance(0, 0, true), nullptr);
    refuse_setup = false;
    unit_flush_deferred_destroy();
    EXPECT_FALSE(desc->item->is_pinned());
    const std::string ajar = "[model] Unknown variant name 'ajar' on model '/m/d.kmd'";
    // Four lines for eight refusals: one for the unknown look with a known variant, then one for
    // each of the three calls with 'ajar'. The unpackable name, the two indices and the refused
    // set-up add none.
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"[model] Unknown look name 'rusty' on model '/m/d.kmd'",
                                        ajar, ajar, ajar}));
    for (auto kind : {MODEL_FACTORY_INSTANCE, MODEL_FACTORY_OBJECT, MODEL_FACTORY_TEMPLATE})
        model_factory_register(kind, nullptr);
}

// A set-up that fails after the unit took the data locks (an object's protos cannot be made
// without the graphics front) gives them back once: another unit's locks stay.
TEST_F(ModelDescTest, FailedSetUpGivesTheLocksBackOnce) {
    // Installs the real classes in place of the recording one. The end of the test takes them down
    // in the opposite order.
    resource_unit_tie_t::install();
    model_classes_apply(0);
    model_object_classes_apply(0);
    model_desc_u* desc = load(model_write::write_descriptor(sample_descriptor()));
    ASSERT_NE(desc, nullptr);
    owner_ptr_t<unit_base_t> held;
    // This instance holds its own locks while the object below fails. If the failure released its
    // locks twice, it would take this unit's as well and the pin checks after the flush would
    // fail.
    held = desc->create_instance(0, 0, false);
    ASSERT_NE(held.get(), nullptr);
    EXPECT_EQ(desc->create_object(0, 0, nullptr, false), nullptr);
    unit_flush_deferred_destroy();
    EXPECT_TRUE(desc->item->is_pinned());
    EXPECT_TRUE(desc->geometry->item->is_pinned());
    held = nullptr;
    unit_flush_deferred_destroy();
    EXPECT_FALSE(desc->item->is_pinned());
    EXPECT_FALSE(desc->geometry->item->is_pinned());
    // Geometry data that can no longer be read: nothing is made, nothing stays locked.
    desc->geometry->unload();
    // After unload() the data would be read back from the file when next locked. With the file
    // gone too, that read fails in the middle of making the instance, after the descriptor has
    // been found good.
    std::filesystem::remove(host_path("/m/d.kmg"));
    EXPECT_EQ(desc->create_instance(0, 0, false), nullptr);
    unit_flush_deferred_destroy();
    EXPECT_FALSE(desc->item->is_pinned());
    EXPECT_FALSE(desc->geometry->item->is_pinned());
    // The same for a saved unit whose descriptor data can no longer be read.
    const resource_tie_t<model_desc_u> kept(desc);
    // Made without the factory and given its descriptor by hand, the way a unit looks just after
    // loading. post_load() then has to take the locks itself and fails, as the data is unloaded
    // and its file removed.
    held = create_unit_default(&model_template_u::descriptor);
    static_cast<model_template_u*>(held.get())->model_desc = desc;
    desc->unload();
    std::filesystem::remove(host_path("/m/d.kmd"));
    EXPECT_FALSE(held->post_load());
    held = nullptr;
    unit_flush_deferred_destroy();
    // Neither the failed post_load() nor the destruction of the unit may leave a lock behind or
    // release one that was never taken.
    EXPECT_FALSE(desc->item->is_pinned());
    EXPECT_FALSE(desc->geometry->item->is_pinned());
    model_object_classes_apply(1);
    model_classes_apply(1);
    unit_resource_tie_delete();
}

} // namespace
} // namespace kelvo
