#include "effects/environment/environment.h"

#include "effects/environment/weather.h"
#include "effects/packets/rpp_packets.h"
#include "kernel/cmd/cmd.h"
#include "kernel/msg.h"
#include "kernel/printf_format.h"
#include "kernel/resource/resource.h"
#include "models/model_desc.h"
#include "models/model_object.h"
#include "models/model_resource.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/front/r_matrix.h"
#include "ufs/ufs.h"
#include "units/def/def.h"
#include "units/def/def_fields.h"
#include "units/def/def_unit.h"
#include "units/unit_system.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kelvo {
namespace {

environment_u* g_environment = nullptr;
environment_world_t* g_world = nullptr;

// The three numbers of a colour or direction piece, separated by blanks or tabs; missing ones
// read 0.
vec3_t read_triple(const std::string& piece) {
    float v[3] = {0.0f, 0.0f, 0.0f};
    const char* p = piece.c_str();
    for (float& out : v) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        char* end = nullptr;
        out = strtof(p, &end);
        if (end == p) {
            out = 0.0f;
            break;
        }
        p = end;
    }
    return {v[0], v[1], v[2]};
}

vec3_t read_color(const std::string& piece) {
    const vec3_t c = read_triple(piece);
    return {c.x / 255.0f, c.y / 255.0f, c.z / 255.0f};
}

// A colour channel as the tables store it.
uint32_t color_byte(float c) {
    const float scaled = c * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(scaled);
}

// The row count of a block, cut to ENVIRONMENT_TABLE_MAX.
uint32_t read_count(const def_object_t* block, const char* key, const char* path) {
    const uint32_t count = block->get_unsigned(key);
    if (count > ENVIRONMENT_TABLE_MAX) {
        msg_error("[game] '%s' in '%s' is %u, more than the limit %u; only %u rows are read.", key,
                  path, count, ENVIRONMENT_TABLE_MAX, ENVIRONMENT_TABLE_MAX);
        return ENVIRONMENT_TABLE_MAX;
    }
    return count;
}

// The row's pieces split at '|'; a row the tokenizer cannot split reads as empty.
std::vector<std::string> row_pieces(const char* value, const char* key, const char* path) {
    std::vector<std::string> pieces;
    if (!def_split(value, '|', pieces)) {
        msg_error("[game] Row '%s' of '%s' has too many fields; it is read as empty.", key, path);
        pieces.clear();
    }
    return pieces;
}

const std::string& piece(const std::vector<std::string>& pieces, size_t i) {
    static const std::string empty;
    return i < pieces.size() ? pieces[i] : empty;
}

// Writes the formatted text whole (names of any length); false when the write fails.
bool write_text(file_t* file, const char* fmt, ...) KELVO_PRINTF(2, 3);
bool write_text(file_t* file, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return false;
    }
    std::string text(size_t(length) + 1, '\0');
    vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    return file->write(text.data(), size_t(length));
}

const char* flag_text(bool value) {
    return value ? "true" : "false";
}

// The file name after the last '/' or '\'.
std::string file_part(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The texture object at path for a skybox slot of row key, or null. Anything else (a material,
// the skybox's own included, or a model) would be bound as a texture: it is refused.
c_item_t* acquire_texture(const std::string& path, const char* key) {
    c_item_t* item = mm_get_resource(MM_GET_NAMED, string(path.c_str()), nullptr, 0);
    if (item && !(item->unit.get() && item->unit->is_kind_of(&r_texobj_u::descriptor))) {
        msg_error("[game] Sky row '%s' names '%s', which is no texture; the skybox slot stays "
                  "empty.",
                  key, path.c_str());
        return nullptr;
    }
    return item;
}

uint32_t pack_color(const vec3_t& c) {
    auto channel = [](float v) {
        const long rounded = lroundf(v * 255.0f);
        return uint32_t(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
    };
    return channel(c.x) | channel(c.y) << 8 | channel(c.z) << 16;
}

vec3_t unpack_color(uint32_t color) {
    return {float(color & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
            float((color >> 16) & 0xFF) / 255.0f};
}

// The colour field of a table row, packed; 0 past the table's end.
template <typename Row>
uint32_t row_color(const std::vector<Row>& table, uint32_t row, vec3_t Row::*field) {
    return row < table.size() ? pack_color(table[row].*field) : 0;
}

// Sets the colour field of a table row from a packed colour; false past the table's end.
template <typename Row>
bool set_row_color(std::vector<Row>& table, uint32_t row, vec3_t Row::*field, uint32_t color) {
    if (row >= table.size())
        return false;
    table[row].*field = unpack_color(color);
    return true;
}

// Reads the block of a table file through the resource manager and hands it to read; nothing
// when the file or the block is missing.
template <typename F>
void with_table(const char* path, const char* block_name, F read) {
    if (!fs_file_exists(string(path)))
        return;
    c_item_t* item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path),
                                     &def_u::descriptor, C_ITEM_DESTROY_AT_ONCE);
    if (!item)
        return;
    {
        c_item_guard_t access(item);
        const def_t* root = static_cast<const def_t*>(access.data);
        if (root && root->find(block_name))
            read(root);
    }
    item->drop_reference();
}

// Writes a table through a read-write mount of the base folder, under a temporary name that
// replaces the old file only when every write succeeded.
template <typename F>
bool save_table(const char* path, F write) {
    fs_device_t* device = ufs_mount(false, string("../../base"), FS_TYPE_HOST_DIR, string(""), 999);
    if (!device) {
        msg_error("Failed to mount the base in read-write mode - the map IS NOT saved.");
        return false;
    }
    // The temporary file is made on the base folder's own device, so that no other writable
    // mount can take the table.
    file_t* file = fs_create_replacement(string(path), device);
    const bool written = file && write(file);
    const bool saved = file && fs_commit_replacement(file, string(path), written);
    if (!saved)
        msg_error("[game] Failed to save '%s'; the previous file is kept.", path);
    if (uberfs_device_t* ufs = ufs_get_device())
        ufs->unmount(device);
    delete device;
    return saved;
}

// "g_set_sun n" / "g_set_sky n": n in C notation; nothing without an argument.
template <bool (environment_u::*select)(uint32_t)>
int32_t select_row_command(cmd_call_t* call) {
    if (call->args.count() < 2 || !g_environment)
        return CMD_DONE;
    const char* text = call->args[1].c_str();
    char* end = nullptr;
    errno = 0;
    const long long n = strtoll(text, &end, 0);
    if (end == text || errno == ERANGE || n < 0 || n > (long long)UINT32_MAX) {
        msg_error("[game] %s: '%s' is no row number.", call->args[0].c_str(), text);
        return CMD_DONE;
    }
    (g_environment->*select)(uint32_t(n));
    return CMD_DONE;
}

console_command_t g_set_sun_command = {"g_set_sun", &select_row_command<&environment_u::set_sun>};
console_command_t g_set_sky_command = {"g_set_sky", &select_row_command<&environment_u::set_sky>};

} // namespace

bool environment_read_sun_table(const def_t* root, vec3_t& tunnel_light,
                                std::vector<environment_u::sun_data_t>& rows) {
    const def_object_t* block = root ? root->find("sun_data") : nullptr;
    if (!block)
        return false;
    const vec3_t tunnel = block->get_point("tunnel_light");
    tunnel_light = {tunnel.x / 255.0f, tunnel.y / 255.0f, tunnel.z / 255.0f};
    // Emptied from the last row to the first.
    while (!rows.empty())
        rows.pop_back();
    const uint32_t count = read_count(block, "sun_count", SUN_TABLE_PATH);
    rows.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        char key[32];
        snprintf(key, sizeof key, "sun%u", i);
        const std::vector<std::string> p = row_pieces(block->get_string(key), key, SUN_TABLE_PATH);
        environment_u::sun_data_t row;
        row.name = piece(p, 0);
        row.ambient = read_color(piece(p, 1));
        row.diffuse = read_color(piece(p, 2));
        row.specular = read_color(piece(p, 3));
        row.environment = read_color(piece(p, 4));
        row.skybox_color = read_color(piece(p, 5));
        row.direction = read_triple(piece(p, 6));
        row.lamps = def_bool(piece(p, 7));
        row.night = def_bool(piece(p, 8));
        row.sun_model_path = piece(p, 9);
        if (!row.sun_model_path.empty()) {
            if (model_desc_u* desc = get_model_desc_resource(string(row.sun_model_path.c_str())))
                row.sun_model = desc->create_template(0, 0, true);
            else
                msg_error("[game] Sun model '%s' of sun row %u cannot be loaded.",
                          row.sun_model_path.c_str(), i);
        }
        rows.push_back(std::move(row));
    }
    return true;
}

bool environment_read_sky_table(const def_t* root, std::vector<environment_u::sky_data_t>& rows) {
    const def_object_t* block = root ? root->find("sky_data") : nullptr;
    if (!block)
        return false;
    const std::string prefix = def_trim(block->get_string("skybox_prefix"));
    rows.clear();
    const uint32_t count = read_count(block, "sky_count", SKY_TABLE_PATH);
    rows.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        char key[32];
        snprintf(key, sizeof key, "sky%02u", i);
        const std::vector<std::string> p = row_pieces(block->get_string(key), key, SKY_TABLE_PATH);
        environment_u::sky_data_t row;
        row.name = piece(p, 0);
        row.texture_path = prefix + piece(p, 1);
        row.top_path = prefix + piece(p, 2);
        row.texture = acquire_texture(row.texture_path, key);
        row.top = acquire_texture(row.top_path, key);
        row.fog_color = read_color(piece(p, 3));
        row.fog_density = strtof(piece(p, 4).c_str(), nullptr);
        row.rain = def_bool(piece(p, 5));
        row.snow = def_bool(piece(p, 6));
        rows.push_back(std::move(row));
    }
    return true;
}

bool environment_write_sun_table(file_t* file, const vec3_t& tunnel_light,
                                 const std::vector<environment_u::sun_data_t>& rows) {
    bool ok = write_text(file, "def sun_data {\r\n\r\n");
    ok = ok && write_text(file, "       tunnel_light:\"< %3u %3u %3u >\"\r\n\r\n",
                          color_byte(tunnel_light.x), color_byte(tunnel_light.y),
                          color_byte(tunnel_light.z));
    ok = ok && write_text(file, "       sun_count:%zu\r\n\r\n", rows.size());
    ok = ok && write_text(file, "#             Name      | ambient     | diffuse     | specular    "
                                "| environment | skybox clr  | sun direction              | lamps "
                                "| night | sun model\r\n\r\n");
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        const environment_u::sun_data_t& row = rows[i];
        ok = write_text(file, "       sun%d:\"%10s |", int(i), row.name.c_str());
        for (const vec3_t* c :
             {&row.ambient, &row.diffuse, &row.specular, &row.environment, &row.skybox_color})
            ok = ok && write_text(file, " %3u %3u %3u |", color_byte(c->x), color_byte(c->y),
                                  color_byte(c->z));
        ok = ok && write_text(file, " %3f %3f %3f |", double(row.direction.x),
                              double(row.direction.y), double(row.direction.z));
        ok = ok && write_text(file, " %s |", flag_text(row.lamps));
        ok = ok && write_text(file, " %s |", flag_text(row.night));
        ok = ok && write_text(file, " %s", row.sun_model_path.c_str());
        ok = ok && write_text(file, "\"\r\n");
    }
    return ok && write_text(file, "}\r\n\r\n");
}

bool environment_write_sky_table(file_t* file, const std::vector<environment_u::sky_data_t>& rows) {
    // The prefix is the folder of row 0's texture.
    std::string prefix;
    if (!rows.empty()) {
        const std::string& first = rows[0].texture_path;
        const size_t slash = first.find_last_of("/\\");
        prefix = slash == std::string::npos ? "/" : first.substr(0, slash) + "/";
    }
    bool ok = write_text(file, "def sky_data {\r\n\r\n");
    ok = ok && write_text(file, "       sky_count:%zu\r\n\r\n", rows.size());
    ok = ok && write_text(file, "       skybox_prefix:\"%s\"\r\n\r\n", prefix.c_str());
    ok = ok && write_text(file, "#             Name        | texture             | top          "
                                "       | fog color   | fog density | rain | snow\r\n\r\n");
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        const environment_u::sky_data_t& row = rows[i];
        ok = write_text(file, "       sky%02d:\"%-12s |", int(i), row.name.c_str());
        ok = ok && write_text(file, "%-20s |", file_part(row.texture_path).c_str());
        ok = ok && write_text(file, "%-20s |", file_part(row.top_path).c_str());
        ok = ok && write_text(file, " %3u %3u %3u |", color_byte(row.fog_color.x),
                              color_byte(row.fog_color.y), color_byte(row.fog_color.z));
        ok = ok && write_text(file, " %f |", double(row.fog_density));
        ok = ok && write_text(file, " %s |", flag_text(row.rain));
        ok = ok && write_text(file, " %s", flag_text(row.snow));
        ok = ok && write_text(file, "\"\r\n");
    }
    return ok && write_text(file, "}\r\n\r\n");
}

const unit_attribute_t environment_u::attributes[] = {
    {&environment_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t environment_u::descriptor =
    unit_describe("environment", "environment_u", &unit_create<environment_u>, &unit_t::descriptor,
                  environment_u::attributes);

environment_u::environment_u(unit_system_t* system) : unit_t(system) {
    g_environment = this;
}

environment_u::~environment_u() {
    if (g_environment == this)
        g_environment = nullptr;
}

void environment_set_world(environment_world_t* world) {
    g_world = world;
}

environment_world_t* environment_get_world() {
    return g_world;
}

environment_u* environment_u::current() {
    return g_environment;
}

environment_u* environment_u::create() {
    unit_system_t* system = get_default_unit_system();
    auto* environment =
        system ? static_cast<environment_u*>(system->create_unit(&descriptor)) : nullptr;
    if (environment)
        environment->build();
    return environment;
}

void environment_u::build() {
    unit_system_t* system = get_default_unit_system();
    if (system) {
        rain = static_cast<rain_u*>(system->create_unit(&rain_u::descriptor));
        snow = static_cast<snow_u*>(system->create_unit(&snow_u::descriptor));
    }
    if (rain.get())
        rain->init(this, 0.0f);
    if (snow.get())
        snow->init(this, 0.0f);
    create_skybox();
    load_sun_table();
    load_sky_table();
    if (skybox_light.get()) {
        skybox_light->diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
        skybox_light->specular = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    cmd_register(&g_set_sun_command, CMD_NOW);
    cmd_register(&g_set_sky_command, CMD_NOW);
    commands_registered = true;
    // Without rows the default light and fog stay.
    if (!sun_table.empty())
        set_sun(0);
    if (!sky_table.empty())
        set_sky(0);
}

void environment_u::create_skybox() {
    model_desc_u* desc = get_model_desc_resource(string(SKYBOX_MODEL_PATH));
    unit_base_t* object = desc ? desc->create_object(0, 0, nullptr, false) : nullptr;
    if (object && !object->is_kind_of(&model_object_u::descriptor)) {
        owner_ptr_t<unit_base_t> refused(object);
        object = nullptr;
    }
    if (!object) {
        msg_error("[game] The skybox model '%s' cannot be loaded; the sky is drawn without it.",
                  SKYBOX_MODEL_PATH);
        return;
    }
    skybox = static_cast<model_object_u*>(object);
    auto* list = new r_packet_list_t;
    init_default_model_packets(list);
    pp_list_set_camera(list, rpp_sky_camera.get());
    pp_list_set_truck_light(list, rpp_no_truck_light.get());
    skybox_paint = rpp_new_paint_packet(list);
    if (skybox_paint.get()) {
        skybox_paint->use_color = true;
        skybox_paint->color = {1.0f, 1.0f, 1.0f, 1.0f};
    }
    skybox_light = rpp_new_scene_light(list);
    if (skybox_light.get())
        skybox_light->set_master(skybox_light.get());
    ombpp_model_u* model = rpp_new_model_packet(list);
    skybox->set_parameter_packets(list, model);
}

void environment_u::destroy() {
    no_weather_area.reset();
    skybox.reset();
    rain.reset();
    snow.reset();
    skybox_paint.reset();
    skybox_light.reset();
    while (!sun_table.empty())
        sun_table.pop_back();
    sky_table.clear();
    if (commands_registered) {
        cmd_unregister(&g_set_sun_command);
        cmd_unregister(&g_set_sky_command);
        commands_registered = false;
    }
    if (g_environment == this)
        g_environment = nullptr;
    unit_t::destroy();
}

bool environment_u::apply_sun(uint32_t n) {
    if (n >= sun_table.size()) {
        msg_error("[game] Sun row %u does not exist (the sun table has %zu rows).", n,
                  sun_table.size());
        return false;
    }
    const sun_data_t& row = sun_table[n];
    if (pp_scene_light_u* sun = rpp_sun_light.get()) {
        auto copy = [](vec4_t& out, const vec3_t& c) {
            out.x = c.x;
            out.y = c.y;
            out.z = c.z;
        };
        copy(sun->ambient, row.ambient);
        copy(sun->diffuse, row.diffuse);
        copy(sun->specular, row.specular);
        copy(sun->environment, row.environment);
        skybox_color = row.skybox_color;
        sun->set_direction(row.direction);
    } else {
        skybox_color = row.skybox_color;
    }
    return true;
}

bool environment_u::set_sun(uint32_t n) {
    if (!apply_sun(n))
        return false;
    current_sun = n;
    if (environment_world_t* world = environment_get_world())
        world->set_night_lights(sun_table[n].lamps);
    return true;
}

bool environment_u::set_sky(uint32_t n) {
    if (n >= sky_table.size()) {
        msg_error("[game] Sky row %u does not exist (the sky table has %zu rows).", n,
                  sky_table.size());
        return false;
    }
    current_sky = n;
    const sky_data_t& row = sky_table[n];
    if (model_object_u* box = skybox.get()) {
        for (uint32_t i = 0; i < 2 && i < box->protos.count(); ++i) {
            material_lock_t locked(box->protos[i]->material.get());
            // A slot the row has no texture for (refused at the load) keeps the texture it
            // holds: an empty slot would be bound as a null texture at every draw.
            if (material_t* m = locked.data()) {
                if (row.texture.get())
                    m->texture[1] = row.texture.get();
                if (row.top.get())
                    m->texture[0] = row.top.get();
            }
        }
    }
    if (skybox_paint.get())
        skybox_paint->color.w = 1.0f;
    apply_fog();
    rain_intensity = row.rain ? 1.0f : 0.0f;
    if (rain.get())
        rain->set_intensity(rain_intensity);
    snow_intensity = row.snow ? 1.0f : 0.0f;
    if (snow.get())
        snow->set_intensity(snow_intensity);
    return true;
}

void environment_u::apply_fog() {
    if (current_sky >= sky_table.size() || !rpp_fog.get())
        return;
    const sky_data_t& row = sky_table[current_sky];
    rpp_fog->fog_data = {row.fog_color.x, row.fog_color.y, row.fog_color.z, row.fog_density};
}

void environment_u::render_sky(r_context_t* context) {
    if (skybox_light.get()) {
        skybox_light->ambient = lightning_flash
                                    ? vec4_t{1.5f, 1.5f, 1.5f, 1.0f}
                                    : vec4_t{skybox_color.x, skybox_color.y, skybox_color.z, 1.0f};
    }
    if (skybox.get())
        skybox->queue_visible_pieces();
    gfx_flush_queues(context);
}

void environment_u::update() {
    const float step = weather_step();
    weather_timer += step;
    if (weather_timer >= weather_interval) {
        weather_timer -= weather_interval;
        weather_interval = 20.0f + 20.0f * (float(crt_rand()) / 32767.0f);
        if (rain_intensity > 0.0f) {
            const float value = 0.3f + 1.3f * (float(crt_rand()) / 32767.0f);
            rain_intensity = value > 1.0f ? 1.0f : value;
            if (rain.get())
                rain->set_intensity(rain_intensity);
        }
        if (snow_intensity > 0.0f) {
            const float value = 0.3f + 1.3f * (float(crt_rand()) / 32767.0f);
            snow_intensity = value > 1.0f ? 1.0f : value;
            if (snow.get())
                snow->set_intensity(snow_intensity);
        }
    }
    if (rain.get())
        rain->update();
    if (snow.get())
        snow->update();
}

void environment_u::set_no_weather_area(unit_base_t* area, bool leaving) {
    if (leaving) {
        if (no_weather_area.get() == area)
            no_weather_area.reset();
        return;
    }
    weather_area_t* offered = dynamic_cast<weather_area_t*>(area);
    if (area && !offered)
        return;
    weather_area_t* linked = no_weather();
    if (linked && offered && linked != offered) {
        // The active camera's position, as the frame placed it in the render core (the
        // inverse of its camera matrix carries it to the world).
        environment_world_t* world = environment_get_world();
        vec3_t eye = {0.0f, 0.0f, 0.0f};
        if (world && world->has_camera()) {
            const mat4_t& to_world = gfx_camera_stack().top_entry().inverse;
            eye = {to_world[3], to_world[7], to_world[11]};
        }
        auto distance_sq = [&](const weather_area_t* a) {
            const vec3_t c = a->area_centre();
            const float dx = c.x - eye.x, dy = c.y - eye.y, dz = c.z - eye.z;
            return dx * dx + dy * dy + dz * dz;
        };
        if (distance_sq(offered) < distance_sq(linked))
            no_weather_area = area;
        return;
    }
    no_weather_area = area;
}

weather_area_t* environment_u::no_weather() const {
    return dynamic_cast<weather_area_t*>(no_weather_area.get());
}

void environment_u::fade_out_precipitation() {
    if (rain_intensity > 0.01f)
        rain_fade = {true, rain_intensity, -rain_intensity, 0.0f};
    if (snow_intensity > 0.01f)
        snow_fade = {true, snow_intensity, -snow_intensity, 0.0f};
}

uint32_t environment_u::get_sun_ambient(uint32_t row) const {
    return row_color(sun_table, row, &sun_data_t::ambient);
}
void environment_u::set_sun_ambient(uint32_t row, uint32_t color) {
    set_row_color(sun_table, row, &sun_data_t::ambient, color);
}
uint32_t environment_u::get_sun_diffuse(uint32_t row) const {
    return row_color(sun_table, row, &sun_data_t::diffuse);
}
void environment_u::set_sun_diffuse(uint32_t row, uint32_t color) {
    set_row_color(sun_table, row, &sun_data_t::diffuse, color);
}
uint32_t environment_u::get_sun_specular(uint32_t row) const {
    return row_color(sun_table, row, &sun_data_t::specular);
}
void environment_u::set_sun_specular(uint32_t row, uint32_t color) {
    set_row_color(sun_table, row, &sun_data_t::specular, color);
}
uint32_t environment_u::get_fog_color(uint32_t row) const {
    return row_color(sky_table, row, &sky_data_t::fog_color);
}
void environment_u::set_fog_color(uint32_t row, uint32_t color) {
    if (set_row_color(sky_table, row, &sky_data_t::fog_color, color))
        apply_fog();
}
float environment_u::get_fog_density(uint32_t row) const {
    return row < sky_table.size() ? sky_table[row].fog_density : 0.0f;
}
void environment_u::set_fog_density(uint32_t row, float density) {
    if (row >= sky_table.size())
        return;
    sky_table[row].fog_density = density;
    apply_fog();
}

void environment_u::load_sun_table() {
    with_table(SUN_TABLE_PATH, "sun_data", [this](const def_t* root) {
        environment_read_sun_table(root, tunnel_light, sun_table);
        if (pp_scene_light_u* light = rpp_tunnel_light.get()) {
            const vec3_t& t = tunnel_light;
            light->ambient = {t.x, t.y, t.z, 1.0f};
            light->diffuse = {t.x / 2, t.y / 2, t.z / 2, 1.0f};
            light->specular = {t.x, t.y, t.z, 1.0f};
        }
    });
    if (current_sun >= sun_table.size())
        current_sun = 0;
}

void environment_u::load_sky_table() {
    with_table(SKY_TABLE_PATH, "sky_data",
               [this](const def_t* root) { environment_read_sky_table(root, sky_table); });
    if (current_sky >= sky_table.size())
        current_sky = 0;
}

bool environment_u::save_sun_table() {
    return save_table(SUN_TABLE_PATH, [this](file_t* file) {
        return environment_write_sun_table(file, tunnel_light, sun_table);
    });
}

bool environment_u::save_sky_table() {
    return save_table(SKY_TABLE_PATH, [this](file_t* file) {
        return environment_write_sky_table(file, sky_table);
    });
}

bool environment_u::night() const {
    return current_sun < sun_table.size() && sun_table[current_sun].night;
}

} // namespace kelvo
