// The map editor's controller. It is a world container: it owns the loaded map's items and
// nodes as the game controller does, and adds the editor's state: the top and free cameras, the
// edit mode, the current item type, the template items that hold the settings for new items,
// the hover and pick state, the selection, the map name and the map-modified flag.
//
// The "edit" command makes it the game's controller; the editor HUD (editor_hud_hdl_u) and the
// top camera's key table (through edit_camera_host_t) drive it. The cameras read the edit mode
// as the host's `tool` and the current item type as its `pick_kind`.
#pragma once

#include "effects/environment/environment.h"
#include "k3core/collections/arrays.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "k3core/strings/strings_dyn.h"
#include "render/draw/r_proto.h"
#include "ui/markup/kmt_buffer.h"
#include "vehicle/camera/edit_camera.h"
#include "world/base_ctrl.h"
#include "world/items/map_item.h"
#include "world/items/node_item.h"
#include "world/items/sign_item.h"

#include <cstdint>

namespace kelvo {

class ghud_t;
class editor_hud_hdl_u;
class file_t;
struct edit_ctrl_geometry_t;

// The edit modes, as the HUD's mode list names them.
enum edit_mode_t : uint32_t {
    EDIT_MODE_NONE = 0,
    EDIT_MODE_NEW_ITEM = 1,
    EDIT_MODE_MOVE_ITEM = 2,
    EDIT_MODE_DELETE = 3,
    EDIT_MODE_ITEM_PROPERTIES = 4,
    EDIT_MODE_NODE_PROPERTIES = 5,
    EDIT_MODE_PLACE_START = 6,
    EDIT_MODE_IMPORT = 7,
    EDIT_MODE_BRUSH = 8,
    EDIT_MODE_HEIGHT = 9,
    EDIT_MODE_ROTATE_X = 10,
    EDIT_MODE_ROTATE_Y = 11,
    EDIT_MODE_ROTATE_Z = 12,
    EDIT_MODE_SIGN_ADD = 13,
    EDIT_MODE_BUS_LINE_ADD = 14,
};

// How item_index and node_index answer.
enum edit_index_mode_t : uint32_t {
    EDIT_INDEX_STORED = 0, // the 24-bit index the map numbering stored
    EDIT_INDEX_SUBSET = 1, // the position in the subset arrays
    EDIT_INDEX_NONE = 2,   // always -1
    EDIT_INDEX_SEARCH = 3, // the position in the world's arrays
};

// The camera numbers of select_camera.
enum : uint32_t {
    EDIT_CAMERA_TOP = 1,
    EDIT_CAMERA_FREE = 2,
};

inline constexpr const char* EDITOR_HUD_SCRIPT = "/ui/editor/editorhud.sii";
inline constexpr const char* EDITOR_START_MATERIAL = "/material/editor/startpos.mat";
inline constexpr const char* EDITOR_BACKGROUND_MATERIAL = "/material/editor/bcgmap.mat";
// The HUD window's flags and the view of it the free camera hides.
inline constexpr uint32_t EDITOR_HUD_FLAGS = 4;
inline constexpr uint32_t EDITOR_HUD_TOP_VIEW = 1000;
// The HUD state's map panel, shown by the mini-map flag.
inline constexpr uint32_t EDITOR_MAP_PANEL = 1010;
inline constexpr uint32_t EDITOR_ICON_ARENA_SIZE = 0x20000;
inline constexpr uint32_t EDITOR_LABEL_ARENA_SIZE = 0x8000;
// The settings file and its version.
inline constexpr const char* EDITOR_SETTINGS_PATH = "/home/edit.ini";
inline constexpr uint32_t EDITOR_SETTINGS_VERSION = 61;
// The host folder a save writes the map into (mounted read-write at the root while it does),
// and the host folder of the map dialogs.
inline constexpr const char* EDITOR_BASE_FOLDER = "../../base";
inline constexpr int32_t EDITOR_BASE_PRIORITY = 999;
inline constexpr const char* EDITOR_MAP_DIALOG_FOLDER = "base\\map\\";
// The background map: 9 x 9 vertices joined into 8 x 8 quads.
inline constexpr uint32_t EDITOR_BACKGROUND_SIDE = 9;
inline constexpr uint32_t EDITOR_BACKGROUND_VERTICES = 81;
inline constexpr uint32_t EDITOR_BACKGROUND_INDICES = 384;
inline constexpr uint32_t EDITOR_START_CORNERS = 8;
inline constexpr uint32_t EDITOR_START_INDICES = 36;
// The top camera's full-window viewport.
inline constexpr float EDITOR_TOP_NEAR = 1.0f;
inline constexpr float EDITOR_TOP_FAR = 1200.0f;
inline constexpr float EDITOR_TOP_FOV = 70.0f;
// The top view's depth: 1.2 x the camera's height, never below 600 m.
inline constexpr float EDITOR_TOP_DEPTH_FACTOR = 1.2f;
inline constexpr float EDITOR_TOP_DEPTH_MIN = 600.0f;
// Zooms below which the node markers, vegetation and start marker are drawn.
inline constexpr float EDITOR_DETAIL_ZOOM = 0.2f;
inline constexpr float EDITOR_START_MARKER_ZOOM = 0.35f;
// Node marker colours: the hover node, a node where an edge begins, any other.
inline constexpr uint32_t EDITOR_HOVER_COLOR = 0xff6464ff;
inline constexpr uint32_t EDITOR_EDGE_NODE_COLOR = 0xfff05050;
inline constexpr uint32_t EDITOR_NODE_COLOR = 0xffe010e0;

// The mouse buttons of the view: 1 the tool, 2 ignored, 4 the pan; and the modifier masks that
// keep and add to the selection (0x30) and split a node in mode 2 (0x03).
enum : uint32_t {
    EDIT_BUTTON_TOOL = 1,
    EDIT_BUTTON_IGNORED = 2,
    EDIT_BUTTON_PAN = 4,
};
inline constexpr uint32_t EDIT_MODIFIER_ADD = 0x30;
inline constexpr uint32_t EDIT_MODIFIER_SPLIT = 0x03;
// Edges must be longer than this between their end nodes (metres).
inline constexpr float EDIT_EDGE_MIN_LENGTH = 2.5f;
// A new node is made this far away (x, then height and z) before it is moved into place, so
// that it can never be taken for an existing node.
inline constexpr float EDIT_FAR_X = 6666666496.0f;
inline constexpr float EDIT_FAR_YZ = 666666663936.0f;
// The map views are rebuilt by giving them this centre.
inline constexpr float EDIT_MAP_VIEW_RESET = 666666.625f;
// The clipboard, a map body without the editor's trailer.
inline constexpr const char* EDITOR_CLIPBOARD_PATH = "/home/~clpbrd.mbd";
// Undo snapshots are "/temp/~undo_tmp~.<number>" in the editor's own temporary folder.
inline constexpr const char* EDITOR_SNAPSHOT_NAME = "~undo_tmp~";
inline constexpr const char* EDITOR_SNAPSHOT_FORMAT = "/temp/%s.%u";
// Undo steps kept at most; the oldest goes with its file.
inline constexpr uint32_t EDITOR_UNDO_LIMIT = 100;

// The kinds of undo snapshot.
enum edit_snapshot_kind_t : uint32_t {
    EDIT_SNAPSHOT_NODES_MOVED = 1,   // positions of the selected nodes
    EDIT_SNAPSHOT_ITEM_ADDED = 2,    // the id of the item created last
    EDIT_SNAPSHOT_ITEMS_DELETED = 3, // the items beginning at selected nodes, with their nodes
    EDIT_SNAPSHOT_NOTHING = 4,       // undoing it does nothing
    EDIT_SNAPSHOT_ROTATED = 5,       // rotations of the selected prefabs and models
    EDIT_SNAPSHOT_TURNED = 6,        // selected nodes and the prefabs and models they turned
    EDIT_SNAPSHOT_MAP = 7,           // the whole map body with the items' and nodes' ids
};

// One entry of the selection: a node, and the work flag the moves use to visit it once.
struct selection_item_t {
    link_ptr_t<node_item_u> node;
    uint8_t work = 0;
};

// A background-map vertex: position and texture coordinates.
struct edit_map_vertex_t {
    vec3_t position;
    float u, v;
};

// "edit_ctrl" (no reflected attributes).
class edit_ctrl_u : public base_ctrl_u, public edit_camera_host_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit edit_ctrl_u(unit_system_t* system);
    ~edit_ctrl_u() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Deactivation, then the world's release.
    void destroy() override;
    unit_base_t* clone() const override;

    // Activation (steps 1-14).
    bool init() override;
    // The world's update, the current camera, the HUD state, the environment.
    void update() override;
    void render() override;

    // The index by the index mode; -1 for null.
    int32_t item_index(kdop_item_u* item) override;
    int32_t node_index(node_item_u* node) override;
    using base_ctrl_u::item_index;
    // Out of the selection first, then the world's removal.
    void remove_node(node_item_u* node) override;
    // No cut plane hides anything in the top view.
    bool cut_away_test(kdop_item_u* item) override;
    quat_t focus_rotation() override;
    vec3_t view_position() override;
    placement_t focus_placement() override;
    // The top view: one box around the eye and the far rectangle for every view class.
    void compute_view_kdops() override;
    bool is_outside_view(const kdop_t& bounds, int32_t view_class) override;

    // Loads the HUD window (an earlier one is destroyed) and shows it.
    virtual void load_hud();
    // ---- The mouse (edit_mouse.cpp) ----
    // The view's events from the HUD: a press (button code, modifier bits), a move (the ground
    // point under the pointer, written back, and the pointer's -1..1 position) and a release.
    virtual void on_mouse_down(uint32_t button, uint32_t modifiers);
    virtual void on_mouse_move(vec3_t& point, float x, float y);
    virtual void on_mouse_up(uint32_t button);
    // The mode 2 click and the property clicks of modes 4 and 5.
    virtual void click_move(uint32_t modifiers);
    virtual void click_properties(uint32_t modifiers, bool node_dialog);
    // The mode 13 click: a sign in the middle of the picked node's road.
    virtual void add_sign();
    // The first node (sign) near the pointer in the current camera's view, skipping one; null
    // when none is near. pick_sign also gives the sign's road.
    node_item_u* pick_node(float x, float y, node_item_u* skip);
    sign_item_u* pick_sign(float x, float y, sign_item_u* skip, kdop_item_u*& owner);
    // The height of the pooled segments' vertex nearest to (x, z); 0 without one.
    float ground_height_at(float x, float z);
    // The node's property dialog (above 0 when it changed the node) and the signs dialog of a
    // road with one sign chosen, as the property clicks open them.
    virtual int32_t open_node_dialog(node_item_u* node);
    virtual void open_signs_dialog(kdop_item_u* owner, sign_item_u* sign);

    // ---- The overlays (edit_overlays.cpp) ----
    // Fills the icon and label buffers for this frame.
    virtual void draw(float zoom);
    // The pin generators and the city labels: each projects with view_projection onto a
    // width x height screen and appends to the buffers. generate_item_pins takes an item type,
    // or -1 for every item.
    void generate_geometry_pins(const mat4_t& view_projection, float width, float height);
    void generate_item_pins(int32_t type, const mat4_t& view_projection, float width,
                            float height);
    void generate_sign_pins(const mat4_t& view_projection, float width, float height);
    void generate_cut_plane_pins(const mat4_t& view_projection, float width, float height);
    void generate_city_labels(const mat4_t& view_projection, float width, float height);
    // The HUD's pre-render hook: draws the icon buffer, and the label buffer in the top view.
    void draw_overlay_buffers();
    // The start marker and, in mode 14, the bus line.
    void draw_start_marker_and_bus_line();
    // The HUD's status line tells what the pointer is over.
    virtual void update_hover_info();

    // ---- The tools (edit_tools.cpp) ----
    // Mode 7: a map read in at the cursor.
    virtual void import_map_at_cursor();
    // The Delete key: the items beginning at selected nodes, with their free nodes.
    void delete_selection() override;
    // Ctrl+E: the selection written to a map file chosen in the save dialog.
    void export_selection() override { export_selection_to_file(); }
    virtual void export_selection_to_file();
    // The r key: the selection turned a quarter turn about its centre; false below two nodes.
    bool rotate_selection_90() override;
    // The bookmark key: the current camera to the next bookmark of the bookmark file.
    void next_stored_view() override { jump_to_next_bookmark(); }
    void jump_to_next_bookmark();
    // Mode 8: the terrain cell under the cursor, and a stamp added on it or (remove) taken off.
    virtual void pick_stamp_cell();
    virtual void toggle_stamp(bool remove);
    // The outlines of the stamp target road's stamps (render step 6).
    void draw_stamp_outlines();

    // ---- The bus line and mission definitions (edit_missions.cpp) ----
    // Mode 14: the clicked bus stop appended to the bus line, or the line cut after it.
    virtual void edit_bus_line();
    // Entering mode 14 reads a definition's bus line; leaving it writes the line.
    virtual void load_mission_definition();
    virtual void save_mission_definition();

    // ---- The map checks of a save (edit_checks.cpp) ----
    // Reports roads joined to a road of another lane count; never blocks the save.
    void check_road_lanes();
    // Chain ids from 100000 along roads joined end to end.
    void assign_road_chains();
    // Node bit 24 inside a city area; road bit 23 and prefab bit 20 where a node has it.
    void mark_city_areas();
    // Node bit 3 on both nodes of every no-traffic road.
    void mark_no_traffic_nodes();

    // ---- The map build (edit_build.cpp) ----
    // One sector file per item into "/map/<base name>/".
    virtual void build_map();

    // ---- The road graph (edit_graph.cpp) ----
    // A new item of type from start to end (end may be null); its index, or -1 when refused.
    int32_t create_item(uint32_t type, node_item_u* end, node_item_u* start);
    bool can_begin_edge(node_item_u* node);
    bool can_end_edge(node_item_u* node);
    // The clicks of modes 1 and 3.
    virtual void click_place();
    virtual void click_delete();
    // The neighbourhood pass after any change at node.
    void update_node_area(node_item_u* node);
    // Takes the item out of every list of the world and destroys it.
    void delete_item(kdop_item_u* item);
    // Unhooks the item from its nodes, removes the nodes left without items, deletes the item.
    void delete_item_and_free_nodes(kdop_item_u* item);
    // Another node less than sqrt(0.1) m away horizontally, or null.
    node_item_u* find_node_near(node_item_u* node);
    // A dragged node let go: merged into a near node where the rules allow.
    void drop_node(node_item_u* node);
    // A node joining two items becomes two nodes at the same place.
    void split_node(node_item_u* node);
    // Marks node and the nodes of prefabs attached to it (bit 31); the marked nodes moved.
    void mark_node_group(node_item_u* node);
    void move_marked_nodes(const vec3_t& offset);
    // A new node appended to the map, made far away then moved to position; null when the map
    // cannot grow.
    node_item_u* add_node_at(const vec3_t& position);
    // The whole-map check (repairs with its messages), and the check with every item rebuilt.
    void check_map();
    void refresh_map() override;

    // ---- The selection and the clipboard (edit_selection.cpp) ----
    // While the area rectangle is on: selects the nodes inside it.
    void select_area();
    // Moves every selected node with what is attached by offset; with follow_height the
    // new-node height becomes each moved node's height.
    void move_selected_nodes(const vec3_t& offset, bool follow_height);
    // The arrow keys: dx, dz grid steps (-1, 0 or 1).
    void move_selection(int32_t dx, int32_t dz) override;
    // Page Up and Page Down: one grid step up or down.
    void raise_selection(bool up);
    void move_selection_vertical(bool up) override { raise_selection(up); }
    // One mouse step of the mode 2 drag, the mode 9 vertical move (pointer y) and the rotation
    // of modes 10-12 (pointer y).
    void drag_selection();
    void lift_selection(float y);
    void rotate_selection(float y);
    float get_grid_step();
    // Ctrl+C writes the clipboard; a press with a paste armed reads it in at the cursor.
    void copy_selection() override;
    using edit_camera_host_t::export_selection;
    // The selection as a map body into file; true when every write succeeded.
    bool export_selection(file_t* file);
    void paste_clipboard();

    // ---- The undo history (edit_undo.cpp) ----
    // Writes a snapshot of kind as the next undo step; false when it could not be written.
    bool take_snapshot(uint32_t kind);
    void undo() override;
    void redo() override;
    // Deletes the history's snapshot files and empties it.
    void reset_undo();

    // The map files (edit_map_files.cpp). Open, new, preview and quit first ask whether to save
    // a modified map. open_map loads path (cut to 255 characters) or, for null, the map chosen
    // in the open dialog.
    virtual void open_map(const char* path);
    // Replaces the map by the one at path; a failure leaves an empty map without a name.
    virtual void load_map_file(const char* path);
    // Saves under name (a plain file name, ".mbd" included), else under the map's own name,
    // else under a name chosen in the save dialog; true when the map was written. With build
    // the map's sectors are built after it.
    virtual bool save_map_file(const char* name, bool build);
    virtual void new_map();
    // Posts "preview <base name>" for a map that has a name.
    virtual void preview_map();
    virtual void quit_editor();
    // "/home/edit.ini": read once by activation, written once by deactivation.
    void load_settings();
    void save_settings();
    // What those two read and write, at the file's position.
    void read_settings(file_t* file);
    bool write_settings(file_t* file);
    // The map body and the editor's trailer (the top camera's position and zoom), as a save
    // writes them.
    bool write_map(file_t* file);
    // Gives every bus stop of the map a uid no other stop has; after each load and before each
    // save.
    void fix_bus_stop_uids();
    // The text of the HUD's status line ("Saving ....", "Saved .", "Save Failed !").
    virtual void show_status(const char* text);
    virtual void open_options_dialog();
    virtual void open_find_dialog();
    // The Select Stamp dialog of the brush mode (edit_tool_dialogs.cpp). The mission definition
    // of the bus-line mode comes with the editor's tools.
    virtual void select_stamp();

    // 1 the top camera, 2 the free camera; any other value only re-links the focus camera.
    void select_camera(uint32_t which);
    void set_mode(uint32_t mode);
    void set_item_type(uint32_t type);
    // The top camera's grid step in metres (and its inverse).
    void set_grid(float step);
    // The template of type 1, 2, 3, 4 or 16; null for any other.
    kdop_item_u* get_template_item(uint32_t type);
    void edit_template_item(bool selective);
    // Every pooled segment's owner item rebuilds; the map is modified.
    void rebuild_segment_owner_items();
    // The current camera to node 0 of the item at index; nothing outside the array.
    void move_camera_to_item(uint32_t index);
    // The current camera to the node of every city item of that city number.
    void move_camera_to_city(uint32_t city);
    // The current camera over position.
    void move_camera_to(const vec3_t& position);
    // The index of the city item's definition in the world definitions' city list; -1 when it
    // has none.
    int32_t city_number(kdop_item_u* item);

    // The selection.
    void select_node(node_item_u* node);
    void clear_selection();
    void remove_node_from_selection(node_item_u* node);
    bool is_selected(const node_item_u* node) const;

    // The start marker's corners around the map's start position.
    void build_start_marker();
    // The current camera as an edit camera, or null.
    edit_camera_u* current_camera() const;
    top_camera_u* top() const { return top_camera.get(); }
    uint32_t edit_mode() const { return uint32_t(tool); }
    uint32_t item_type() const { return uint32_t(pick_kind); }
    // The current camera's zoom; 0 for the free camera.
    float current_zoom() const;
    // The HUD window's handler, or null.
    editor_hud_hdl_u* hud_handler() const;
    // The top view's depth for a camera at height.
    static float top_view_depth(float height);

    // edit_camera_host_t.
    void apply_pick_action(bool ctrl) override { edit_template_item(ctrl); }
    void open_dialog() override { open_find_dialog(); }
    void set_pick_kind(int32_t kind) override { set_item_type(uint32_t(kind)); }
    void set_tool(int32_t value) override { set_mode(uint32_t(value)); }
    void step_pick_handler(int32_t direction) override;
    void switch_camera_mode(uint32_t mode) override { select_camera(mode); }
    void set_far_distance(float distance) override;
    void reset_view_area() override;

    link_ptr_t<node_item_u> edge_start_node;
    link_ptr_t<node_item_u> picked_node;
    link_ptr_t<node_item_u> hover_node;
    link_ptr_t<sign_item_u> hover_sign;
    link_ptr_t<kdop_item_u> hover_sign_owner;
    link_ptr_t<sign_item_u> picked_sign;
    link_ptr_t<kdop_item_u> picked_sign_owner;
    auto_ptr_t<ghud_t> hud_state;
    array_dyn_t<selection_item_t> selection;
    array_dyn_t<uint32_t> bus_line;
    bool mission_definition = false;
    string_dyn_t<> mission_definition_name;
    float last_mouse_y = 0.0f;
    // The templates, in the order buildings, model, mission model, prefab, road.
    owner_ptr_t<kdop_item_u> template_items[5];
    owner_ptr_t<node_item_u> template_node;
    uint32_t index_mode = EDIT_INDEX_SEARCH;
    array_dyn_t<kdop_item_u*> subset_items;
    array_dyn_t<node_item_u*> subset_nodes;
    // The number the next snapshot file takes, and the snapshot numbers of the undo steps
    // (oldest first) and of the redo steps (the next to redo last).
    uint32_t undo_count = 0;
    array_dyn_t<uint32_t> undo_steps;
    array_dyn_t<uint32_t> redo_steps;
    bool undo_armed = true;
    bool mini_map = false;
    uint32_t bookmark = 0;
    bool map_modified = false;
    owner_ptr_t<top_camera_u> top_camera;
    owner_ptr_t<free_camera_u> free_camera;
    owner_ptr_t<environment_u> environment;
    link_ptr_t<edit_camera_u> camera_link;
    uint32_t tool_state = 0;
    vec3_t drag_origin = {0.0f, 0.0f, 0.0f};
    vec3_t cursor = {0.0f, 0.0f, 0.0f};
    bool view_drag = false;
    vec3_t view_drag_start = {0.0f, 0.0f, 0.0f};
    float view_drag_x = 0.0f;
    float view_drag_y = 0.0f;
    uint32_t sun_row = 0;
    uint32_t sky_row = 0;
    vec3_t start_corners[EDITOR_START_CORNERS];
    r_proto_t* start_proto = nullptr;
    edit_map_vertex_t background_vertices[EDITOR_BACKGROUND_VERTICES];
    uint16_t background_indices[EDITOR_BACKGROUND_INDICES];
    r_proto_t* background_proto = nullptr;
    bool background_visible = false;
    uint32_t background_color = 0;
    owner_ptr_t<unit_base_t> hud_window;
    bool hover_info = false;
    string_dyn_t<> map_name;
    // The overlay buffers: pins and icons (fixed arenas, never grown), city labels.
    kmt_buffer_t icon_buffer;
    kmt_buffer_t label_buffer;
    float new_node_height = 0.0f;
    float second_height = 0.0f;
    vec3_t stamp_cell[4];
    bool stamp_cell_shown = false;
    int32_t stamp_cell_along = 0;
    int32_t stamp_cell_across = 0;
    link_ptr_t<kdop_item_u> hover_road;
    uint32_t stamp_template = 0;
    uint32_t stamp_material = 0;
    bool area_rect = false;
    vec3_t area_start = {0.0f, 0.0f, 0.0f};


    // ---- Overlay state (edit_overlays.cpp) ----
    // The render-item list the overlay buffers are drawn into by the HUD each frame.
    r_queue_t overlay_items;
    // A pin generator found the icon arena full in this frame's draw; the last draw's flag,
    // which keeps the overflow message to the first of a run of overflowing frames.
    bool pins_overflow = false;
    bool pins_overflow_reported = false;

    // ---- Tool state (edit_tools.cpp) ----
    // The bookmark file; empty: the bookmark key does nothing.
    string_dyn_t<> bookmark_path;

    // ---- Bus line state (edit_missions.cpp) ----

    // ---- Map check state (edit_checks.cpp) ----

    // ---- Build state (edit_build.cpp) ----
    // The base name of a map path, which names its preview and its sector folder: after the
    // last '/' or '\', up to the last '.' after it (edit_map_files.cpp).
    static void map_base_name(const char* path, mstring_t& out);

  private:
    // Asks "Do you want to save current map ?" while the map is modified; Yes saves it.
    void save_prompt();
    // The preparation of the map before a save writes it: chains, city areas, the map check,
    // no-traffic nodes.
    void prepare_map_for_save();
    // The background grid and the start marker's index list.
    void build_background_map();
    void release_protos();
    void draw_node_markers(kdop_item_u* item);
    // The vertices and index pairs the two protos read.
    auto_ptr_t<edit_ctrl_geometry_t> geometry;
    bool active = false;
};

// The current controller when it is the editor, else null.
edit_ctrl_u* edit_ctrl_current();

} // namespace kelvo
