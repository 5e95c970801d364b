/*
 * Registers the descriptors of the vehicle units with a unit bank: definitions, sounds, storage,
 * vehicles and recorded drives. The list is written by hand, so a new unit class of this group has
 * to be added to it.
 */
#include "units/unit_system.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_data.h"
#include "vehicle/vehicle_recorded.h"
#include "vehicle/vehicle_storage.h"

namespace kelvo {

// Parents stand before the types derived from them, as sound_data_u before sound_engine_data_u.
void vehicle_register_types(unit_bank_t* bank) {
    for (const unit_descriptor_t* d :
         {&base_vehicle_data_u::descriptor, &driveable_vehicle_data_u::descriptor,
          &trailer_vehicle_data_u::descriptor, &engine_data_u::descriptor,
          &brakes_data_u::descriptor, &transmission_data_u::descriptor, &chasis_data_u::descriptor,
          &pacejka_data_u::descriptor, &wheel_data_u::descriptor, &accessory_data_u::descriptor,
          &sound_data_u::descriptor, &sound_engine_data_u::descriptor,
          &sound_group_data_u::descriptor, &vehicle_storage_u::descriptor, &vehicle_u::descriptor,
          &vehicle_4wheel_u::descriptor, &driver_recorder_entry_u::descriptor,
          &driver_recorder_u::descriptor, &vehicle_recorded_u::descriptor})
        bank->register_type(d);
}

} // namespace kelvo
