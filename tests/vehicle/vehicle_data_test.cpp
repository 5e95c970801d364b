// Vehicle definitions: the locators read from the models, the checks that drop the models with
// their messages, the clone, and the component data refused at load.
#include "vehicle_fixture.h"

namespace kelvo {
namespace {

// Writes small model and definition files, reads them through the unit loader and compares the
// resulting fields and the exact error texts. Two kinds of failure are kept apart: a bad number or
// a short table refuses the file while it is read, whereas a definition whose models fail a check
// still loads and has lost them once validate_models returns. definition_with prepares the second
// kind and expect_table_load runs the whole of the first. Both empty the shared message log just
// before reading, so errors() afterwards holds only what that definition caused.
class vehicle_data_test : public vehicle_fixture {
  protected:
    // A definition in its own folder (models are cached by path) with the body's locators, the
    // rear wheel's "bb" line and extra definition lines.
    base_vehicle_data_u* definition_with(const std::string& folder, const std::string& locators,
                                         const std::string& bb, const std::string& extra,
                                         const char* cls = "driveable_vehicle_data") {
        // The same description text serves the body and the wheel; only the geometry files beside
        // them differ.
        const std::string desc = "materials 1\nlook default /m.mat\nvariant default\npart\n";
        write_model(folder + "/body.kmg", "part body\nbox 0 2 2 2\n" + locators);
        write_model(folder + "/body.kmd", desc);
        write_model(folder + "/body.kmc", "material 0\nbox 0 0 0 1 0 2 2 10\n");
        write_model(folder + "/wheel.kmg", "part wheel\ncylinder 0 0.5 0.3 8\n" + bb);
        write_model(folder + "/wheel.kmd", desc);
        // The unit name comes from the counter, so the first call in a test makes v1 and the
        // second v2. The lines in extra land inside the unit's braces and must each end with a
        // newline, or the closing brace would join the last of them.
        const std::string text = std::string("SiiNunit\n{\n") + cls + " : v" +
                                 std::to_string(++made) + " {\n name: \"Test bus\"\n model: \"" +
                                 folder + "/body.kmd\"\n collision: \"" + folder +
                                 "/body.kmc\"\n rwheel_model: \"" + folder + "/wheel.kmd\"\n" +
                                 extra + "}\n}\n";
        write_file(folder + "/def.sii", text);
        // Cleared after the files are written and before the read, so messages of the load itself
        // still count in the caller's errors().
        messages.lines.clear();
        return read_definition(folder + "/def.sii");
    }

    // The units of text read as a file: refused with error as its first message, or (error
    // null) read without one.
    void expect_table_load(const std::string& text, const char* error) {
        // The same path is overwritten by each call, and text must hold complete units ending in a
        // newline because only the outer braces are added here.
        write_file("/table.sii", "SiiNunit\n{\n" + text + "}\n");
        messages.lines.clear();
        const owner_ptr_t<unit_base_t> unit = read_unit("/table.sii", &unit_base_t::descriptor);
        // Ties both outcomes together: a unit must come back exactly when no error is expected, so
        // a refusal without a message and a message without a refusal both fail.
        EXPECT_EQ(unit.get() != nullptr, error == nullptr);
        const std::vector<std::string> got = errors();
        if (error) {
            // Guards got[0] below. Being fatal, it leaves only this helper, and the caller's loop
            // goes on with its next case.
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got[0], error);
        } else {
            // Comparing with an empty list, rather than testing for emptiness, prints the
            // unexpected messages when it fails.
            EXPECT_EQ(got, std::vector<std::string>{});
        }
    }

    // Starts at 0 for every test, since the framework builds a new fixture object for each one.
    // Expected messages that name v7, v8 or v9 rely on this.
    uint32_t made = 0;
};

// Front wheels lie at negative z and rear wheels at positive z, with digit 0 at x -1 and digit 1
// at x 1 on each axle.
const char* const FOUR_WHEELS = "locator wheel_f_0 - -1 0.5 -3\nlocator wheel_f_1 - 1 0.5 -3\n"
                                "locator wheel_r_0 - -1 0.5 3\nlocator wheel_r_1 - 1 0.5 3\n";
// The offsets in x and y make the length of this vector about 0.502 while its z is 0.45, so a
// radius taken from the length would be noticed.
const char* const BB = "locator bb - 0.1 0.2 0.45\n";
// Names a model outside the definition's own folder; a test using this line has to write the /fw
// files before it reads the definition.
const char* const FRONT_MODEL = " fwheel_model: \"/fw/wheel.kmd\"\n";

TEST_F(vehicle_data_test, demo_bus_reads_its_locators) {
    driveable_vehicle_data_u* bus = demo_bus();
    ASSERT_NE(bus, nullptr);
    EXPECT_TRUE(bus->has_models());
    EXPECT_EQ(bus->total_capacity, 80u);
    ASSERT_EQ(bus->fwheel_positions.count(), 2u);
    ASSERT_EQ(bus->rwheel_positions.count(), 2u);
    // The digit of a locator decides its index: wheel_f_0 comes first, on the negative x side, and
    // the rear entry 1 below is on the positive side.
    EXPECT_TRUE(vec3_near(bus->fwheel_positions[0], {-1.1f, 0.5f, -4.0f}));
    EXPECT_TRUE(vec3_near(bus->rwheel_positions[1], {1.1f, 0.5f, 3.5f}));
    EXPECT_TRUE(vec3_near(bus->thook_position, {0.0f, 0.6f, 6.2f}));
    EXPECT_TRUE(vec3_near(bus->driver_pos, {-0.7f, 1.6f, -5.2f}));
    EXPECT_TRUE(vec3_near(bus->camera_front_placement.position, {0.0f, 2.2f, -6.1f}));
    EXPECT_FLOAT_EQ(bus->wheel_radius, 0.5f);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// A directional flare shines along its locator's forward axis (-z turned by the locator): the
// head and front blinker flares face ahead, the brake and reverse flares face behind the bus.
TEST_F(vehicle_data_test, demo_bus_flares_face_where_they_are_seen) {
    driveable_vehicle_data_u* bus = demo_bus();
    ASSERT_NE(bus, nullptr);
    model_geom_u* geom = vehicle_model_geometry(bus->model.get());
    // facing_z doubles as the expected direction and as a factor that turns both checks below into
    // plain "greater than" tests.
    const struct {
        const char* locator;
        float facing_z; // the sign of the forward axis's z
    } rows[] = {{"head_l", -1}, {"head_r", -1}, {"blink_l", -1}, {"blink_r", -1},
                {"brake_l", 1}, {"brake_r", 1}, {"reverse", 1}};
    for (const auto& r : rows) {
        placement_scale_t at;
        ASSERT_TRUE(vehicle_model_locator(geom, r.locator, at)) << r.locator;
        // An unturned locator yields (0, 0, -1), which is ahead. A half turn about y yields (0, 0,
        // 1), which is what the brake and reverse rows need.
        const vec3_t forward = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, at.orientation);
        // For head_l a forward z of -1 times -1 gives 1 and passes; a brake flare left unturned
        // gives -1 times 1 and fails. The limit of 0.99 allows a tilt of about 8 degrees.
        EXPECT_GT(forward.z * r.facing_z, 0.99f) << r.locator;
        // Placed at the end of the body it faces.
        EXPECT_GT(at.position.z * r.facing_z, 6.0f) << r.locator;
    }
}

// Each case breaks one thing in an otherwise acceptable definition, so the single expected message
// shows which check answered.
TEST_F(vehicle_data_test, model_checks_drop_the_models_with_their_message) {
    // The front wheel model of every case but one.
    write_model("/fw/wheel.kmg", "part wheel\ncylinder 0 0.5 0.3 8\nlocator bb - 0 0 0.5\n");
    write_model("/fw/wheel.kmd", "materials 1\nlook default /m.mat\nvariant default\npart\n");
    struct case_t {
        const char* name;
        std::string locators;
        std::string bb;
        std::string extra;
        // The complete list in order, not just the first entry: a second message from a later
        // check fails the case too.
        std::vector<std::string> errors;
    };
    // The order of the cases matters, because the seventh, eighth and ninth expect the unit names
    // v7, v8 and v9; a case inserted before them shifts those names. The wheel digits may have
    // gaps: wheel_f_2 alone counts as one wheel, and digits 0, 1 and 5 count as three. In the last
    // two cases a single coordinate is out of reach, 1e30 in z or -80 in y, and the message prints
    // the whole position.
    const case_t cases[] = {
        {"one front wheel",
         "locator wheel_f_2 - -1 0.5 -3\nlocator wheel_r_0 - -1 0.5 3\nlocator wheel_r_1 - 1 0.5 "
         "3\n",
         BB,
         FRONT_MODEL,
         {"Not enough (1) front wheels in model Test bus."}},
        {"three front wheels",
         "locator wheel_f_0 - 0 0 0\nlocator wheel_f_1 - 0 0 0\nlocator wheel_f_5 - 0 0 0\n"
         "locator wheel_r_0 - -1 0.5 3\nlocator wheel_r_1 - 1 0.5 3\n",
         BB,
         FRONT_MODEL,
         {"Odd number (3) of front wheels in model Test bus."}},
        // Digits 6 to 9 are never read: the rear wheels count as none.
        {"rear digits past 5",
         "locator wheel_f_0 - 0 0 0\nlocator wheel_f_1 - 0 0 0\nlocator wheel_r_6 - 0 0 0\n"
         "locator wheel_r_9 - 0 0 0\n",
         BB,
         FRONT_MODEL,
         {"Not enough (0) rear wheels in model Test bus."}},
        {"odd rear wheels",
         "locator wheel_f_0 - 0 0 0\nlocator wheel_f_1 - 0 0 0\nlocator wheel_r_0 - 0 0 0\n"
         "locator wheel_r_1 - 0 0 0\nlocator wheel_r_3 - 0 0 0\n",
         BB,
         FRONT_MODEL,
         {"Odd number (3) of rear wheels in model Test bus."}},
        {"no bb", FOUR_WHEELS, "", FRONT_MODEL, {"Missing bb bone in wheel. Model: Test bus."}},
        {"no front wheel model",
         FOUR_WHEELS,
         BB,
         "",
         {"Unable to load front wheel model for vehicle: Test bus"}},
        // Numbers of the models the physics cannot take.
        {"huge wheel radius",
         FOUR_WHEELS,
         "locator bb - 0 0 1000000\n",
         FRONT_MODEL,
         {"[data] driveable_vehicle_data 'v7': wheel radius (the rear wheel model's \"bb\" "
          "locator) 1e+06 is not a finite number within [0.1, 2]."}},
        {"rear wheel far away",
         "locator wheel_f_0 - -1 0.5 -3\nlocator wheel_f_1 - 1 0.5 -3\n"
         "locator wheel_r_0 - -1 0.5 1e30\nlocator wheel_r_1 - 1 0.5 3\n",
         BB,
         FRONT_MODEL,
         {"[data] driveable_vehicle_data 'v8': rear wheel positions (-1, 0.5, 1e+30) is not "
          "finite or beyond 50."}},
        {"front wheel far away",
         "locator wheel_f_0 - -1 0.5 -3\nlocator wheel_f_1 - 1 -80 -3\n"
         "locator wheel_r_0 - -1 0.5 1\nlocator wheel_r_1 - 1 0.5 3\n",
         BB,
         FRONT_MODEL,
         {"[data] driveable_vehicle_data 'v9': front wheel positions (1, -80, -3) is not "
          "finite or beyond 50."}},
    };
    uint32_t folder = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, /c1 to /c9, keeps a cached body or wheel of an earlier case from
        // being used again.
        base_vehicle_data_u* v =
            definition_with("/c" + std::to_string(++folder), c.locators, c.bb, c.extra);
        // The definition itself loads even in the cases with absurd numbers, because those come
        // from the models and not from the definition's own fields.
        ASSERT_NE(v, nullptr);
        v->validate_models();
        // One failed check has to clear body, collision and rear wheel together, whichever of them
        // caused it, so that no half-equipped vehicle remains.
        EXPECT_FALSE(v->model.get());
        EXPECT_FALSE(v->collision.get());
        EXPECT_FALSE(v->rwheel_model.get());
        EXPECT_EQ(errors(), c.errors);
    }
}

// Every number of the definitions the physics reads: a value that is not finite (also one that
// overflows when read) or lies outside its range refuses the file with an error naming the unit
// and the field, the bounds themselves load.
TEST_F(vehicle_data_test, numbers_outside_their_range_are_refused_at_load) {
    // Six coefficients only; each case adds the seventh. With fewer than seven the table would be
    // refused for its length, and the range check on the added value would not be what is tested.
    const std::string pacejka = " a[]: 1\n a[]: 2\n a[]: 3\n a[]: 4\n a[]: 5\n a[]: 6\n";
    // Holds 33 lines of 31 characters each, one position over the limit. The loading case at the
    // end of the table cuts the first line off with substr(31) and so keeps exactly 32; a change
    // to the text of the line must change that number as well.
    std::string wheels;
    for (int i = 0; i < 33; ++i)
        wheels += " rwheel_positions[]: (1, 0, 2)\n";
    struct case_t {
        std::string text;
        // Null means that the text has to load without any message.
        const char* error;
    };
    // The values written with & are the raw bits of a float: &7fc00000 reads as nan and &7f800000
    // as inf, as the messages show. 1e39 is above the largest float, about 3.4e38, and so arrives
    // as inf. In an array the message gives the offending element, so ratios of -4 and nan report
    // nan. The transmission cases for other fields still list two ratios, since a shorter table
    // would be refused for that instead.
    const case_t cases[] = {
        {"chasis_data : c {\n cdrag: &7fc00000\n}\n",
         "[data] chasis_data 'c': cdrag nan is not a finite number within [0, 50]."},
        {"chasis_data : c {\n cdrag: -100\n}\n",
         "[data] chasis_data 'c': cdrag -100 is not a finite number within [0, 50]."},
        {"chasis_data : c {\n ccr: 1e39\n}\n",
         "[data] chasis_data 'c': ccr inf is not a finite number within [0, 1000]."},
        {"chasis_data : c {\n cfm: &7fc00000\n}\n",
         "[data] chasis_data 'c': cfm nan is not a finite number within [0, 1]."},
        {"chasis_data : c {\n erp: 50\n}\n",
         "[data] chasis_data 'c': erp 50 is not a finite number within [0, 1]."},
        {"chasis_data : c {\n uplift: 1e9\n}\n",
         "[data] chasis_data 'c': uplift 1e+09 is not a finite number within [-2, 2]."},
        {"chasis_data : c {\n frontal_area: -1\n}\n",
         "[data] chasis_data 'c': frontal_area -1 is not a finite number within [0, 100]."},
        {"brakes_data : b {\n torque: -6000\n}\n",
         "[data] brakes_data 'b': torque -6000 is not a finite number within [0, 100000]."},
        {"brakes_data : b {\n balance: 5\n}\n",
         "[data] brakes_data 'b': balance 5 is not a finite number within [0, 1]."},
        {"engine_data : e {\n torque: &7f800000\n}\n",
         "[data] engine_data 'e': torque inf is not a finite number within [0, 100000]."},
        {"transmission_data : t {\n ratios[]: -4\n ratios[]: &7fc00000\n}\n",
         "[data] transmission_data 't': ratios nan is not a finite number within [-50, 50]."},
        {"transmission_data : t {\n ratios[]: -4\n ratios[]: 4\n differential_ratio: 0\n}\n",
         "[data] transmission_data 't': differential_ratio 0 is not a finite number within "
         "[0.1, 50]."},
        {"transmission_data : t {\n ratios[]: -4\n ratios[]: 4\n rpm_limit: 1e30\n}\n",
         "[data] transmission_data 't': rpm_limit 1e+30 is not a finite number within "
         "[500, 20000]."},
        {"pacejka_data : p {\n" + pacejka + " a[]: 1e39\n}\n",
         "[data] pacejka_data 'p': a inf is not a finite number within [-100, 100]."},
        {"driveable_vehicle_data : v {\n wheel_mass: &7fc00000\n}\n",
         "[data] driveable_vehicle_data 'v': wheel_mass nan is not a finite number within "
         "[1, 1000]."},
        {"driveable_vehicle_data : v {\n wheel_mass: 0\n}\n",
         "[data] driveable_vehicle_data 'v': wheel_mass 0 is not a finite number within "
         "[1, 1000]."},
        {"driveable_vehicle_data : v {\n" + wheels + "}\n",
         "[data] driveable_vehicle_data 'v': rwheel_positions holds 33 positions; at most 32 "
         "are allowed."},
        {"driveable_vehicle_data : v {\n fwheel_positions[]: (1, &7fc00000, 2)\n}\n",
         "[data] driveable_vehicle_data 'v': fwheel_positions (1, nan, 2) is not finite or "
         "beyond 50."},
        {"driveable_vehicle_data : v {\n steering_lock: &7fc00000\n}\n",
         "[data] driveable_vehicle_data 'v': steering_lock nan is not a finite number within "
         "[10, 70]."},
        {"driveable_vehicle_data : v {\n steering_lock: 71\n}\n",
         "[data] driveable_vehicle_data 'v': steering_lock 71 is not a finite number within "
         "[10, 70]."},
        {"driveable_vehicle_data : v {\n steering_lock: 9.9\n}\n",
         "[data] driveable_vehicle_data 'v': steering_lock 9.9 is not a finite number within "
         "[10, 70]."},
        // The bounds load.
        {"chasis_data : c {\n cdrag: 50\n ccr: 0\n cfm: 1\n erp: 0\n uplift: -2\n}\n",
         nullptr},
        {"driveable_vehicle_data : v {\n steering_lock: 10\n}\n", nullptr},
        {"brakes_data : b {\n torque: 0\n balance: 1\n}\n", nullptr},
        {"pacejka_data : p {\n" + pacejka + " a[]: -100\n}\n", nullptr},
        {"driveable_vehicle_data : v {\n wheel_mass: 1000\n" + wheels.substr(31) + "}\n",
         nullptr},
    };
    for (const case_t& c : cases) {
        // The text with 33 wheel positions runs to more than a thousand characters, so the trace
        // shows only its start, which holds the unit's type and name.
        SCOPED_TRACE(c.text.substr(0, 80));
        expect_table_load(c.text, c.error);
    }
}

// Shows which source wins when the file and the locators both could supply a value, and what
// remains when neither does.
TEST_F(vehicle_data_test, locator_edge_cases) {
    write_model("/fw/wheel.kmg", "part wheel\ncylinder 0 0.5 0.3 8\nlocator bb - 0 0 0.5\n");
    write_model("/fw/wheel.kmd", "materials 1\nlook default /m.mat\nvariant default\npart\n");
    // Rear digits 0 to 3 after a position listed in the file; no "hook_t", "driver" or
    // "camera_front"; the "bb" locator away from the axis.
    base_vehicle_data_u* v = definition_with(
        "/edge",
        "locator wheel_f_0 - -1 0.5 -3\nlocator wheel_f_1 - 1 0.5 -3\n"
        "locator wheel_r_0 - -1 0.5 1\nlocator wheel_r_1 - 1 0.5 1\n"
        "locator wheel_r_2 - -1 0.5 3\nlocator wheel_r_3 - 1 0.5 3\n",
        BB,
        std::string(FRONT_MODEL) + " rwheel_positions[]: (7, 8, 9)\n rwheel_positions[]: (6, 8, "
                                   "9)\n driver_pos: (1, 2, 3)\n");
    ASSERT_NE(v, nullptr);
    v->validate_models();
    EXPECT_TRUE(v->has_models());
    // Locator positions are appended to the listed ones and do not replace them: two from the file
    // and four from digits 0 to 3 make six. Indexes 0 and 1 are therefore the listed ones, index 2
    // is digit 0 and index 5 is digit 3.
    ASSERT_EQ(v->rwheel_positions.count(), 6u);
    EXPECT_TRUE(vec3_near(v->rwheel_positions[0], {7.0f, 8.0f, 9.0f}));
    EXPECT_TRUE(vec3_near(v->rwheel_positions[2], {-1.0f, 0.5f, 1.0f}));
    EXPECT_TRUE(vec3_near(v->rwheel_positions[5], {1.0f, 0.5f, 3.0f}));
    // The body has no "hook_t" and the file gives no value, so this is the default position.
    EXPECT_TRUE(vec3_near(v->thook_position, {0.0f, 1.0f, 5.0f}));
    // The z of "bb", not its length.
    EXPECT_FLOAT_EQ(v->wheel_radius, 0.45f);
    // The cast is unchecked and holds because definition_with creates a driveable_vehicle_data
    // unless told otherwise.
    auto* d = static_cast<driveable_vehicle_data_u*>(v);
    // Without a "driver" locator the value from the file stays as it was read.
    EXPECT_TRUE(vec3_near(d->driver_pos, {1.0f, 2.0f, 3.0f}));
    EXPECT_TRUE(vec3_near(d->camera_front_placement.position, {0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(d->steering_lock, 70.0f); // none given: the steering rule's own lock
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Here the wheel locators are written but can no longer be read when the checks run, so the body
// counts as having no wheels.
TEST_F(vehicle_data_test, body_without_geometry_has_no_locators) {
    write_model("/fw/wheel.kmg", "part wheel\ncylinder 0 0.5 0.3 8\nlocator bb - 0 0 0.5\n");
    write_model("/fw/wheel.kmd", "materials 1\nlook default /m.mat\nvariant default\npart\n");
    base_vehicle_data_u* v = definition_with("/nogeom", FOUR_WHEELS, BB, FRONT_MODEL);
    ASSERT_NE(v, nullptr);
    // Has to come after the definition is read and before validate_models: the test depends on the
    // locators being looked up in the geometry only at that later point.
    remove_file("/nogeom/body.kmg");
    v->validate_models();
    EXPECT_FALSE(v->has_models());
    EXPECT_EQ(v->rwheel_positions.count(), 0u);
    const std::vector<std::string> got = errors();
    // Searches the list instead of comparing all of it, because the absent geometry may bring
    // messages of its own.
    EXPECT_NE(std::find(got.begin(), got.end(), "Not enough (0) rear wheels in model Test bus."),
              got.end());
}

TEST_F(vehicle_data_test, missing_model_drops_silently_and_trailer_needs_its_hook) {
    // A definition without a collision keeps no models and says nothing.
    write_model("/fw/wheel.kmg", "part wheel\ncylinder 0 0.5 0.3 8\nlocator bb - 0 0 0.5\n");
    write_model("/fw/wheel.kmd", "materials 1\nlook default /m.mat\nvariant default\npart\n");
    write_file("/nocoll.sii", std::string("SiiNunit\n{\ndriveable_vehicle_data : nocoll {\n") +
                                  FRONT_MODEL + "}\n}\n");
    base_vehicle_data_u* v = read_definition("/nocoll.sii");
    ASSERT_NE(v, nullptr);
    // Discards whatever the load reported, so the empty list below speaks for validate_models
    // alone.
    messages.lines.clear();
    v->validate_models();
    EXPECT_FALSE(v->has_models());
    EXPECT_EQ(errors(), std::vector<std::string>{});

    // Body and wheel models without a collision: dropped as well.
    write_file("/nocoll2.sii", std::string("SiiNunit\n{\ndriveable_vehicle_data : nocoll2 {\n") +
                                   FRONT_MODEL +
                                   " model: \"/fw/wheel.kmd\"\n rwheel_model: "
                                   "\"/fw/wheel.kmd\"\n}\n}\n");
    v = read_definition("/nocoll2.sii");
    ASSERT_NE(v, nullptr);
    v->validate_models();
    EXPECT_FALSE(v->has_models());
    // has_models() being false would not prove that the body was released, so the pointer is
    // checked too.
    EXPECT_EQ(v->model.get(), nullptr);

    // No front wheel model is given, yet the hook is the only complaint: a trailer does not need
    // that model, unlike a driveable vehicle.
    v = definition_with("/trailer", FOUR_WHEELS, BB, "", "trailer_vehicle_data");
    ASSERT_NE(v, nullptr);
    v->validate_models();
    EXPECT_FALSE(v->has_models());
    EXPECT_EQ(errors(), std::vector<std::string>{"Missing hook locator in model Test bus."});

    // The same body plus a "hook" locator, so the hook alone decides between this result and the
    // one above.
    v = definition_with("/hooked", std::string(FOUR_WHEELS) + "locator hook - 0 1 7\n", BB, "",
                        "trailer_vehicle_data");
    ASSERT_NE(v, nullptr);
    v->validate_models();
    EXPECT_TRUE(v->has_models());
    // The locator's position is taken over unchanged as the hook point.
    EXPECT_TRUE(vec3_near(static_cast<trailer_vehicle_data_u*>(v)->hook_point, {0, 1, 7}));
    // The front wheel locators in the body do not add to the rear wheels: only wheel_r_0 and
    // wheel_r_1 count.
    EXPECT_EQ(v->rwheel_positions.count(), 2u);
    EXPECT_FLOAT_EQ(v->wheel_radius, 0.45f);
}

// Checks fields of the base and derived definition data alike, so a clone that forgets to copy one
// class's part fails here.
TEST_F(vehicle_data_test, clone_copies_every_level_and_the_capacity) {
    driveable_vehicle_data_u* bus = demo_bus();
    ASSERT_NE(bus, nullptr);
    // The test owns the copy and the owner pointer releases it; bus itself stays a plain pointer.
    owner_ptr_t<unit_base_t> copy(bus->clone());
    auto* c = static_cast<driveable_vehicle_data_u*>(copy.get());
    ASSERT_NE(c, nullptr);
    // The clone is made through the base unit pointer and must still be the derived type, which
    // also justifies the cast above.
    EXPECT_EQ(c->get_descriptor(), &driveable_vehicle_data_u::descriptor);
    EXPECT_EQ(c->total_capacity, 80u);
    EXPECT_EQ(c->capacity_standing, 50u);
    EXPECT_STREQ(c->name.c_str(), "Demo bus");
    // The same pointer, not an equal model: a clone shares the loaded model and the chassis data
    // with its source.
    EXPECT_EQ(c->model.get(), bus->model.get());
    EXPECT_EQ(c->chasis_data.get(), bus->chasis_data.get());
    EXPECT_FLOAT_EQ(c->wheel_mass, 60.0f);
    ASSERT_EQ(c->fwheel_positions.count(), 2u);
}

// Works on a clone so that the demo bus keeps its own data.
TEST_F(vehicle_data_test, destroy_releases_every_level_at_once) {
    driveable_vehicle_data_u* bus = demo_bus();
    ASSERT_NE(bus, nullptr);
    owner_ptr_t<unit_base_t> copy(bus->clone());
    auto* c = static_cast<driveable_vehicle_data_u*>(copy.get());
    ASSERT_NE(c, nullptr);
    // Called directly while the owner pointer still holds the unit, which is why its fields can be
    // read afterwards to see that they were emptied.
    c->destroy();
    EXPECT_FALSE(c->is_alive());
    EXPECT_EQ(c->fwheel_positions.count(), 0u);
    EXPECT_EQ(c->rwheel_positions.count(), 0u);
    // Only the clone's reference is dropped here; the bus refers to the same model.
    EXPECT_EQ(c->model.get(), nullptr);

    auto* accessory =
        static_cast<accessory_data_u*>(units.create_unit(&accessory_data_u::descriptor));
    // Takes ownership before destroy is called, so this unit too can be asked for its state
    // afterwards and is released at the end of the test.
    owner_ptr_t<unit_base_t> held(accessory);
    accessory->destroy();
    EXPECT_FALSE(accessory->is_alive());
}

// Covers the length of the tables, whatever their values: the entries used here all lie within the
// ranges allowed for them.
TEST_F(vehicle_data_test, short_tyre_and_gear_tables_are_refused_at_load) {
    struct case_t {
        const char* text;
        const char* error;
    };
    // Each limit is tested from both sides: six coefficients fail and seven load, one ratio fails
    // and two load. The empty transmission shows that a table left out altogether is reported as 0
    // ratios and not passed over.
    const case_t cases[] = {
        {"pacejka_data : p6 {\n a[]: 1\n a[]: 2\n a[]: 3\n a[]: 4\n a[]: 5\n a[]: 6\n}\n",
         "[vehicle] Tyre coefficients 'p6' hold 6 values; 7 are needed."},
        {"transmission_data : t1 {\n ratios[]: -3\n}\n",
         "[vehicle] Transmission 't1' has 1 gear ratios; reverse and a first gear are needed."},
        {"transmission_data : t0 {\n}\n",
         "[vehicle] Transmission 't0' has 0 gear ratios; reverse and a first gear are needed."},
        // Seven coefficients and two ratios load.
        {"pacejka_data : p7 {\n a[]: 1\n a[]: 2\n a[]: 3\n a[]: 4\n a[]: 5\n a[]: 6\n a[]: 7\n}\n",
         nullptr},
        {"transmission_data : t2 {\n ratios[]: -3\n ratios[]: 3\n}\n", nullptr},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        expect_table_load(c.text, c.error);
    }
}

} // namespace
} // namespace kelvo
