/*
 * Runs the property dialog that belongs to a kind of world item and returns its modal result. Each
 * method of the service only picks the dialog class; the run template builds that dialog on the
 * item and blocks until it ends. The service keeps no state between calls, so one shared object
 * serves all callers.
 */
#include "editor/dialog/item_dialog_service.h"

#include "editor/dialog/item_property_dialogs.h"
#include "editor/dialog/network_dialogs.h"
#include "editor/dialog/road_dialogs.h"

namespace kelvo {
namespace {

// Constructs the dialog on the item and shows it.
template <typename D, typename... A>
int32_t run(A... args) {
    // The dialog lives on the stack for just this modal run, and the arguments are plain pointers,
    // so the item has to outlive the call.
    D dialog(args...);
    return dialog.do_modal();
}

class editor_item_dialogs_t final : public item_dialogs_t {
  public:
    int32_t road(road_item_u* item) override { return run<road_dialog_t>(item); }
    int32_t signs(kdop_item_u* owner, sign_item_u* preselect) override {
        return run<signs_dialog_t>(owner, preselect);
    }
    // One item type has two dialogs here; template_form chooses between them.
    int32_t prefab(prefab_item_u* item, bool template_form) override {
        return template_form ? run<prefab_template_dialog_t>(item) : run<prefab_dialog_t>(item);
    }
    int32_t buildings(buildings_item_u* row) override { return run<buildings_dialog_t>(row); }
    int32_t node(node_item_u* node) override { return run<node_dialog_t>(node); }
    int32_t model(model_item_u* item) override { return run<model_dialog_t>(item); }
    int32_t mission_model(mission_model_item_u* item) override {
        return run<mission_model_dialog_t>(item);
    }
    int32_t animated_model(animated_model_item_u* item) override {
        return run<animated_model_dialog_t>(item);
    }
    int32_t mission_point(mission_point_item_u* item) override {
        return run<mission_point_dialog_t>(item);
    }
    int32_t quest_point(quest_point_item_u* item) override {
        return run<quest_point_dialog_t>(item);
    }
    int32_t no_weather(no_weather_item_u* item) override {
        return run<no_weather_dialog_t>(item);
    }
    int32_t city(city_item_u* item) override { return run<city_dialog_t>(item); }
    int32_t mover(mover_item_u* item) override { return run<mover_dialog_t>(item); }
    int32_t bus_stop(bus_stop_item_u* item) override { return run<bus_stop_dialog_t>(item); }
};

} // namespace

item_dialogs_t& editor_item_dialogs() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for whoever registers it.
    static editor_item_dialogs_t dialogs;
    return dialogs;
}

} // namespace kelvo
