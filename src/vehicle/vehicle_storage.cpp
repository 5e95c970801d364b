/*
 * Describes vehicle sounds and keeps the driveable vehicle definitions read from a folder. Each
 * class publishes an attribute table through its descriptor, and sound_group_data_u also walks its
 * own table to make the sounds of its slots. Making sounds is a separate step from loading: a
 * sound_data_u holds only a name and switches until create_sound runs. vehicle_storage_create
 * makes an empty storage and has load_directory fill it, one file at a time, with the definitions
 * that still have models after validation.
 */
#include "vehicle/vehicle_storage.h"

#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/sii/sii.h"
#include "units/unit_system.h"
#include "vehicle/vehicle_data.h"
#include "vehicle/vehicle_local.h"
#include "world/unit_directory.h"

namespace kelvo {
namespace {

// Shared by the single and the array slots, so a new slot needs no domain of its own as long as it
// holds sound_data_u units.
const unit_ptr_domain_t sound_slot = {&sound_data_u::descriptor, false};

// The attribute name is the spelling of the member, so renaming a member also renames the
// attribute that unit files have to use.
#define SLOT(member) VEHICLE_ATTR(sound_group_data_u, member, UAT_OWNER_PTR, &sound_slot, #member)
#define SLOTS(member)                                                                              \
    VEHICLE_ATTR(sound_group_data_u, member, UAT_OWNER_PTR_ARRAY, &sound_slot, #member)

// Slots are typed as unit_base_t, so the kind is checked before the cast. An empty slot, a unit no
// longer alive or one of another kind is passed over without a message.
void create_slot_sound(unit_base_t* unit) {
    if (unit && unit->is_alive() && unit->is_kind_of(&sound_data_u::descriptor))
        static_cast<sound_data_u*>(unit)->create_sound();
}

} // namespace

// The made sound is left out of the table, which is why destroy has to release it by hand.
const unit_attribute_t sound_data_u::attributes[] = {
    VEHICLE_ATTR(sound_data_u, name, UAT_STRING, nullptr, "name"),
    VEHICLE_ATTR(sound_data_u, looped, UAT_BOOL, nullptr, "looped"),
    VEHICLE_ATTR(sound_data_u, is_2d, UAT_BOOL, nullptr, "is_2d"),
    VEHICLE_ATTR(sound_data_u, stream, UAT_BOOL, nullptr, "stream"),
    VEHICLE_ATTR_END(sound_data_u),
};
const unit_descriptor_t sound_data_u::descriptor =
    unit_describe("sound_data", "sound_data_u", &unit_create<sound_data_u>, &unit_t::descriptor,
                  sound_data_u::attributes);

void sound_data_u::destroy() {
    sound.reset();
    // The unqualified descriptor is the one of sound_data_u, even when the object is a derived
    // engine layer. Each class therefore destroys the attributes of its own table and then calls
    // its parent.
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

void sound_data_u::create_sound() {
    if (name.length() == 0)
        return;
    // A 2D sound is one made without SND_POSITIONAL; looping and streaming are independent of that
    // and of each other.
    uint32_t flags = is_2d ? 0u : uint32_t(SND_POSITIONAL);
    if (looped)
        flags |= SND_LOOPED;
    if (stream)
        flags |= SND_STREAMED;
    sound = snd_create_sound(name.c_str(), flags, VEHICLE_SOUND_GROUP);
    // When no sound was made there are no parameters to set. The range is written after creation,
    // so SND_CHANGED has to be raised along with it. A 2D sound gets the range too.
    if (sound_u* made = sound.get()) {
        made->params.min_distance = VEHICLE_SOUND_MIN_DISTANCE;
        made->params.max_distance = VEHICLE_SOUND_MAX_DISTANCE;
        made->flags |= SND_CHANGED;
    }
}

// Only the four fields added here are listed; name, looped, is_2d and stream come from the table
// of the parent descriptor.
const unit_attribute_t sound_engine_data_u::attributes[] = {
    VEHICLE_ATTR(sound_engine_data_u, min_frequency, UAT_FLOAT, nullptr, "min_frequency"),
    VEHICLE_ATTR(sound_engine_data_u, max_frequency, UAT_FLOAT, nullptr, "max_frequency"),
    VEHICLE_ATTR(sound_engine_data_u, min_rpm, UAT_FLOAT, nullptr, "min_rpm"),
    VEHICLE_ATTR(sound_engine_data_u, max_rpm, UAT_FLOAT, nullptr, "max_rpm"),
    VEHICLE_ATTR_END(sound_engine_data_u),
};
const unit_descriptor_t sound_engine_data_u::descriptor =
    unit_describe("sound_engine_data", "sound_engine_data_u", &unit_create<sound_engine_data_u>,
                  &sound_data_u::descriptor, sound_engine_data_u::attributes);

void sound_engine_data_u::destroy() {
    // Own attributes first; sound_data_u::destroy then releases the sound and the inherited
    // attributes.
    destroy_attributes(&descriptor);
    sound_data_u::destroy();
}

// create_sounds depends on this table: the row order is the order in which sounds are made, and
// the row type decides how the member is cast. A single pointer must use SLOT and an array SLOTS.
const unit_attribute_t sound_group_data_u::attributes[] = {
    SLOT(start),
    SLOT(stop),
    SLOT(idle),
    SLOT(tick),
    SLOT(low_freq),
    SLOT(high_freq),
    SLOTS(air_brake),
    SLOT(motor_brake),
    SLOT(horn),
    SLOT(change_gear),
    SLOTS(crash_metal),
    SLOTS(crash_soft),
    SLOTS(crash_scratch),
    SLOT(door_open),
    SLOT(door_close),
    SLOT(door_horn),
    SLOT(exit_request),
    SLOTS(passenger_scream),
    SLOT(money),
    SLOT(minus_bonus),
    SLOT(plus_bonus),
    SLOT(passenger_happy),
    SLOT(passenger_unhappy),
    SLOT(passenger_enter),
    SLOT(next_stop),
    SLOT(current_stop),
    SLOT(blinker),
    SLOT(reverse),
    VEHICLE_ATTR_END(sound_group_data_u),
};
const unit_descriptor_t sound_group_data_u::descriptor =
    unit_describe("sound_group_data", "sound_group_data_u", &unit_create<sound_group_data_u>,
                  &unit_t::descriptor, sound_group_data_u::attributes);

void sound_group_data_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// The slots are walked through the attribute table, which lists them in their order.
void sound_group_data_u::create_sounds() {
    char* base = reinterpret_cast<char*>(this);
    // Each row gives the byte offset of a member from the start of this object. Anything that is
    // not UAT_OWNER_PTR is taken for an array of owner pointers, so a row of a plain type such as
    // a float would be read as an array here.
    for (const unit_attribute_t* a = attributes; a->type != UAT_END; ++a) {
        if (a->type == UAT_OWNER_PTR) {
            create_slot_sound(reinterpret_cast<owner_ptr_t<unit_base_t>*>(base + a->offset)->get());
        } else {
            auto* slots =
                reinterpret_cast<array_dyn_t<owner_ptr_t<unit_base_t>>*>(base + a->offset);
            for (owner_ptr_t<unit_base_t>& slot : *slots)
                create_slot_sound(slot.get());
        }
    }
}

const unit_attribute_t vehicle_storage_u::attributes[] = {
    VEHICLE_ATTR_END(vehicle_storage_u),
};
const unit_descriptor_t vehicle_storage_u::descriptor =
    unit_describe("vehicle_storage", "vehicle_storage_u", &unit_create<vehicle_storage_u>,
                  &unit_t::descriptor, vehicle_storage_u::attributes);

void vehicle_storage_u::destroy() {
    // The definitions are not in the attribute table, which has only its end row, so they are
    // released here and not through destroy_attributes.
    vehicles.clear();
    unit_t::destroy();
}

void vehicle_storage_u::load_directory(const string& folder) {
    fs_list_t* listing = unit_folder_list(folder);
    if (!listing) {
        msg_error("can't init vehicle storage (%s)", folder.c_str());
        return;
    }
    // Without a default unit system every entry is skipped in the loop below, and the storage
    // stays as it was.
    unit_system_t* system = get_default_unit_system();
    for (fs_list_t::link_t* l = listing->first(); l != listing->end(); l = l->next) {
        const fs_entry_t& entry = fs_list_t::value(l);
        if (entry.kind == FS_KIND_FOLDER || !unit_file_is_sii(entry.name.c_str()) || !system)
            continue;
        file_t* file = fs_open(entry.name);
        if (!file)
            continue;
        {
            // The inner block makes reader and unit go out of scope before the file they were read
            // from is deleted.
            unit_load_t reader(file, system);
            owner_ptr_t<unit_base_t> unit =
                load_unit_checked(reader, &base_vehicle_data_u::descriptor);
            // The load accepts the wider base_vehicle_data_u; this narrows it to driveable ones. A
            // failed load and a definition of another vehicle kind both end in the error branch.
            if (auto* vehicle = vehicle_unit_as<driveable_vehicle_data_u>(unit)) {
                vehicle->validate_models();
                // The models are checked first so that the array grows only for a definition worth
                // keeping. If it cannot grow, unit keeps ownership and the definition is destroyed
                // at the end of the block.
                if (vehicle->has_models() && vehicles.grow_by(1))
                    vehicles[vehicles.count() - 1] = std::move(unit);
            } else {
                msg_error("Unable to add vehicle defined in %s", entry.name.c_str());
            }
            // What was not stored goes with the owner pointer.
        }
        delete file;
    }
    delete listing;
}

vehicle_storage_u* vehicle_storage_create(const char* folder) {
    auto* storage =
        static_cast<vehicle_storage_u*>(create_unit_default(&vehicle_storage_u::descriptor));
    // A storage whose folder cannot be listed is still returned, with no vehicles in it; null
    // means only that the unit itself was not made.
    if (storage)
        storage->load_directory(folder);
    return storage;
}

} // namespace kelvo
