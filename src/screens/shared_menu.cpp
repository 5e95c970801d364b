/*
 * Runs the bar that the menus share, with its advert ticker and its quit panel. Adverts are read
 * on attach from the folder of the current language. After that each update moves one advert on: a
 * headline that grows and fades in steps of a second, and a text that scrolls on its own clock.
 * The pool holds the adverts not yet shown in this round, and both pool and current refer to units
 * held by adverts. The quit panel is the same bar slid further out, and while it is open the bar's
 * window has the focus.
 */
#include "screens/shared_menu.h"

#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/msg.h"
#include "management/game_proc.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"
#include "units/sii/unit_load.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace kelvo {
namespace {

constexpr uint32_t BAR = 10;
constexpr uint32_t QUIT = 310;
constexpr uint32_t STAY = 320;
constexpr uint32_t TICKER_PORTAL = 350;
constexpr uint32_t HEADLINE = 360;
// The scrolling text view inside the ticker portal's window.
constexpr uint32_t TICKER_TEXT = 100;
// Only TAG_QUIT_OPEN has an effect when a slide ends: it puts the highlight on the stay button.
constexpr uint32_t TAG_NONE = 0, TAG_QUIT_OPEN = 1;

// "/script/<language>/advertisement/advertisement.sii".
constexpr const char* ADVERT_FOLDER = "/script/";
constexpr const char* ADVERT_FILE = "/advertisement/advertisement.sii";
constexpr const char* DEFAULT_LANGUAGE = "en_us";
// Ticker units per byte of a scrolling text, and its speed in units per second.
constexpr float SCROLL_UNITS_PER_BYTE = 25.0f;
constexpr float SCROLL_SPEED = 100.0f;
// One headline step lasts a second.
constexpr float ZOOM_STEP = 1.0f;
// The longest text of an advert, in bytes: the ticker's window holds a text of 300 characters,
// and every frame lays out the headline anew.
constexpr uint32_t ADVERT_TEXT_MAX = 300;

// Cleared by the first pick of the program: the first advert shown is the file's first.
bool first_advert = true;

// Sets a text and reports the change to the view. A missing view or one without text is skipped,
// so callers pass on a failed lookup unchecked.
void set_text_value(ui::view_u* view, const char* value) {
    if (auto* text = ui::unit_as<ui::text_common_u>(view)) {
        text->value = value;
        text->on_change(ui::CHANGE_CONTENT);
    }
}

} // namespace

#define ADVERT_ATTR(member, type)                                                                  \
    {                                                                                              \
        &advert_msg_u::descriptor, UNIT_ATTRIBUTE_OFFSET(advert_msg_u, member), type, nullptr,     \
            #member                                                                                \
    }

const unit_attribute_t advert_msg_u::attributes[] = {
    ADVERT_ATTR(scroll_msg, UAT_STRING_ARRAY),
    ADVERT_ATTR(scale_msg, UAT_STRING_ARRAY),
    {&advert_msg_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t advert_msg_u::descriptor =
    unit_describe("advert_msg", "advert_msg_u", &unit_create<advert_msg_u>, &unit_t::descriptor,
                  advert_msg_u::attributes);

void advert_msg_u::destroy() {
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// Shortens the texts in place and returns how many were cut. With a max of 300, a text of 450
// bytes keeps its first 300 and counts as one.
uint32_t advert_msg_u::cut_texts(uint32_t max) {
    uint32_t cut = 0;
    for (array_dyn_t<string_heap_t>* texts : {&scroll_msg, &scale_msg})
        for (uint32_t i = 0; i < texts->count(); ++i)
            if ((*texts)[i].length(max + 1) > max) {
                (*texts)[i][max] = '\0';
                ++cut;
            }
    return cut;
}

bool advert_msg_u::compute_scrolls() {
    const uint32_t n = scroll_msg.count();
    // A failed resize returns false, and load_adverts then leaves the advert out, so start_scroll
    // finds a width and a duration for each scroll entry.
    if (!scroll_width.resize(n) || !scroll_duration.resize(n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t bytes = strlen(scroll_msg[i].c_str());
        // A text of 40 bytes, with a start of 586, gets a width of 40 * 25 + 586 = 1586 and a
        // duration of 15.86 seconds.
        scroll_width[i] = float(bytes) * SCROLL_UNITS_PER_BYTE + ADVERT_SCROLL_START;
        scroll_duration[i] = scroll_width[i] / SCROLL_SPEED;
    }
    return true;
}

const unit_attribute_t shared_menu_u::attributes[] = {
    {&shared_menu_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t shared_menu_u::descriptor =
    unit_describe("shared_menu", "shared_menu_u", &unit_create<shared_menu_u>,
                  &base_menu_u::descriptor, shared_menu_u::attributes);

shared_menu_u::shared_menu_u(unit_system_t* system) : base_menu_u(system) {
    random.seed(uint32_t(std::time(nullptr)));
}

void shared_menu_u::on_attach() {
    const cvar_t* lang = cvar_find("g_lang");
    // The default applies only when the cvar does not exist; the path is then
    // /script/en_us/advertisement/advertisement.sii.
    const char* language = lang ? lang->get_string() : DEFAULT_LANGUAGE;
    const std::string path = std::string(ADVERT_FOLDER) + (language ? language : "") + ADVERT_FILE;
    load_adverts(path.c_str());
}

void shared_menu_u::on_detach() {
    release_adverts();
}

void shared_menu_u::load_adverts(const char* path) {
    release_adverts();
    load_filtered_unit_array(path, &advert_msg_u::descriptor, adverts);
    // What the ticker cannot show stays out: a headline or scroll step would have no text.
    uint32_t cut = 0;
    // The index moves on only past an advert that is kept. After a removal the same index is
    // looked at again, as another entry may now be there.
    for (uint32_t i = 0; i < adverts.count();) {
        auto* advert = ui::unit_as<advert_msg_u>(adverts[i].get());
        if (advert && advert->showable()) {
            // Cutting comes before compute_scrolls, which takes the width from the length of the
            // text.
            cut += advert->cut_texts(ADVERT_TEXT_MAX);
            if (advert->compute_scrolls()) {
                ++i;
                continue;
            }
        }
        // The name is read before the entry is removed, since the message needs it.
        string_heap_t name;
        if (unit_base_t* unit = adverts[i].get())
            unit->get_name(name);
        msg_warning("[ui] %s: the advertisement '%s' needs a scroll_msg and a scale_msg entry; "
                    "it is left out.",
                    path, name.c_str());
        adverts.remove(i);
    }
    if (cut)
        msg_error("[ui] %s: %u advertisement texts are longer than %u bytes; they are cut.", path,
                  cut, ADVERT_TEXT_MAX);
}

void shared_menu_u::release_adverts() {
    // The pool and the current advert go first, so that neither refers to a unit of the list
    // cleared last.
    pool.clear();
    current.reset();
    adverts.clear();
}

void shared_menu_u::on_update() {
    base_menu_u::on_update();
    run_ticker(frame_step());
}

// Moves the ticker on by dt seconds. The headline clock decides how long an advert lasts: with
// three scale_msg entries it is three seconds, whether or not the scrolling text has passed by
// then.
void shared_menu_u::run_ticker(float dt) {
    if (!current.get() && !pick_advert())
        return;
    advert_msg_u* advert = current.get();
    zoom.remaining -= dt;
    // Written as a negated comparison, so that a value that is not a number ends the step too.
    if (!(zoom.remaining > 0.0f)) {
        zoom = {ZOOM_STEP, ZOOM_STEP};
        // The last headline has had its time. The advert is let go here, and the next update picks
        // another.
        if (advert->step + 1 >= advert->scale_msg.count()) {
            current.reset();
            return;
        }
        ++advert->step;
        // A step without a scroll text of its own lets the running one go on. With two scroll
        // texts and four headlines, the second text starts at step 1 and stays through steps 2 and
        // 3.
        if (advert->step < advert->scroll_msg.count() &&
            advert->scroll_msg[advert->step].c_str()[0] != '\0') {
            advert->scrolling = advert->step;
            start_scroll(advert, advert->step);
        }
    }
    write_headline(advert);
    move_ticker(advert, dt);
}

// The pool refills with every advert in file order when a round is over; the program's first
// pick takes the first of the file, every later one a random one of the pool.
bool shared_menu_u::pick_advert() {
    current.reset();
    if (pool.count() == 0 && pool.grow_by(adverts.count()))
        for (uint32_t i = 0; i < adverts.count(); ++i)
            pool[i] = ui::unit_as<advert_msg_u>(adverts[i].get());
    // Still empty when there are no adverts or the pool could not grow; the ticker then does
    // nothing in this update.
    if (pool.count() == 0)
        return false;
    const uint32_t index = first_advert ? 0 : random.next_below(pool.count());
    first_advert = false;
    current = pool[index].get();
    // Taken out of the pool, so an advert does not come again before the round is over.
    pool.remove(index);
    advert_msg_u* advert = current.get();
    // The unit behind the link may be gone. Its entry has already left the pool, so the next
    // update tries another one.
    if (!advert)
        return false;
    zoom = {ZOOM_STEP, ZOOM_STEP};
    advert->step = 0;
    advert->scrolling = 0;
    start_scroll(advert, 0);
    return true;
}

// Restarts the scroll clock for this entry and writes its text. The text view is looked up in the
// portal's child window, not in the bar's own.
void shared_menu_u::start_scroll(advert_msg_u* advert, uint32_t entry) {
    scroll = {advert->scroll_duration[entry], advert->scroll_duration[entry]};
    ui::window_u* own = window();
    auto* portal = ui::unit_as<ui::portal_u>(own ? own->find_view(TICKER_PORTAL, true) : nullptr);
    ui::window_u* ticker = portal ? portal->child_window() : nullptr;
    // The space in front keeps the value from being empty, even when the advert's first entry has
    // no characters.
    const std::string text = std::string(" ") + advert->scroll_msg[entry].c_str();
    set_text_value(ticker ? ticker->find_view(TICKER_TEXT, true) : nullptr, text.c_str());
}

// The headline grows from 1 to 1.8 times its size over the step and fades out over its second
// half.
void shared_menu_u::write_headline(const advert_msg_u* advert) {
    // f runs from 0 to 1 over the step. With a quarter of a second left f is 0.75, the scale 1.6
    // and alpha 0.5, which becomes 127, so the head reads 1.600000|7fffffff| in front of the text.
    const float f = zoom.remaining > 0.0f ? (zoom.duration - zoom.remaining) / zoom.duration : 1.0f;
    const float scale = 0.8f * f + 1.0f;
    const float alpha = f < 0.5f ? 1.0f : 1.0f - (f - 0.5f) * 2.0f;
    const uint32_t colour = (uint32_t(int32_t(alpha * 255.0f)) << 24) | 0xFFFFFFu;
    char head[64];
    snprintf(head, sizeof head, "%f|%x|", scale, colour);
    const char* text = advert->scale_msg[advert->step].c_str();
    // An empty headline is written as one space, so something follows the head.
    const std::string value = std::string(head) + (text[0] ? text : " ");
    ui::window_u* own = window();
    set_text_value(own ? own->find_view(HEADLINE, true) : nullptr, value.c_str());
}

// The text enters at the portal's x 586 and leaves when its whole width has passed x 0: x runs
// from 586 to -w over the scroll, in whole units towards zero and then in steps of 4.
void shared_menu_u::move_ticker(const advert_msg_u* advert, float dt) {
    // Once the scroll has run out, the text stays where it is until start_scroll sets a new clock.
    if (!(scroll.remaining > 0.0f))
        return;
    const float r = scroll.remaining / scroll.duration;
    const float w = advert->scroll_width[advert->scrolling];
    const float x = -w * (1.0f - r) + ADVERT_SCROLL_START * r;
    // The clamp keeps the value within the range of int32_t, as converting a float outside it is
    // undefined. The remainder has the sign of x, so both sides round towards zero: 586 becomes
    // 584 and -502 becomes -500.
    int32_t whole = int32_t(std::clamp(x, -1.0e9f, 1.0e9f));
    whole -= whole % 4;
    ui::window_u* own = window();
    if (auto* portal =
            ui::unit_as<ui::portal_u>(own ? own->find_view(TICKER_PORTAL, true) : nullptr))
        portal->scroll_to(float(whole), 0.0f);
    // Time is taken off after the position is set, so the first frame shows the text right at its
    // start.
    scroll.remaining -= dt;
}

bool shared_menu_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    const uint32_t id = source ? source->id : 0;
    if (code == ui::NOTIFY_SELECTED) {
        if (id == QUIT || id == STAY)
            play_focus_sound();
        return false;
    }
    if (code == ui::NOTIFY_CHANGED) {
        // The command is only posted to the game's queue, so nothing is torn down inside this
        // event.
        if (id == QUIT)
            cmd_post("quit", GAME_QUEUE_ID);
        else if (id == STAY && moving_groups.count() == 0)
            set_quit_panel(false);
        return false;
    }
    if ((code != ui::NOTIFY_KEY_DOWN && code != ui::NOTIFY_KEY_UP) || !data)
        return false;
    const uint16_t key = ui::key_code_of(data);
    if (code == ui::NOTIFY_KEY_DOWN) {
        // Only the arrows take the guard: a guard set by Escape's key-down would swallow its
        // key-up, which closes the panel.
        if (key_guard == 0.0f && (key == MENU_KEY_LEFT || key == MENU_KEY_RIGHT)) {
            // Left highlights quit and right highlights stay, whichever of them had the highlight
            // before.
            focus_control(key == MENU_KEY_LEFT ? QUIT : STAY);
            key_guard = MENU_KEY_GUARD;
        }
        return false;
    }
    // The key-up of the Escape that opened the panel arrives while the bar still slides.
    if (key == MENU_KEY_ESCAPE && moving_groups.count() == 0 && key_guard == 0.0f) {
        set_quit_panel(false);
        key_guard = MENU_KEY_GUARD;
        return true;
    }
    return false;
}

void shared_menu_u::on_show() {
    // The bar is placed at its hidden position first, so it slides in from there wherever it
    // stood.
    set_control_position(BAR, SHARED_BAR_HIDDEN, false);
    move_control(SHARED_BAR_HIDDEN, SHARED_BAR_SHOWN, BAR, TAG_NONE, false, SHARED_BAR_SLIDE);
}

void shared_menu_u::on_move_finished(uint32_t tag) {
    // The highlight waits for the end of the slide, so stay is the choice offered once the panel
    // is fully open.
    if (tag == TAG_QUIT_OPEN)
        focus_control(STAY);
}

// Opens or closes the panel. The bar moves between its shown and its quit position, and the focus
// moves with it: to this window on opening, to the main menu on closing.
void shared_menu_u::set_quit_panel(bool open) {
    ui::window_u* own = window();
    ui::process_t* manager = ui::manager();
    if (open) {
        set_control_position(BAR, SHARED_BAR_SHOWN, false);
        move_control(SHARED_BAR_SHOWN, SHARED_BAR_QUIT, BAR, TAG_QUIT_OPEN, false,
                     SHARED_BAR_SLIDE);
        if (own) {
            // The flag is cleared before the focus is asked for, as the window is marked as taking
            // none while the panel is closed.
            own->window_flags &= ~uint32_t(ui::WINDOW_NO_FOCUS);
            if (manager)
                manager->set_focus_window(own);
        }
        return;
    }
    set_control_position(BAR, SHARED_BAR_QUIT, false);
    move_control(SHARED_BAR_QUIT, SHARED_BAR_SHOWN, BAR, TAG_NONE, false, SHARED_BAR_SLIDE);
    if (own)
        own->window_flags |= ui::WINDOW_NO_FOCUS;
    if (manager)
        if (ui::window_u* main = manager->find_window("menu", "main", false))
            manager->set_focus_window(main);
}

void shared_menu_u::slide_out() {
    ui::window_u* own = window();
    ui::process_t* manager = ui::manager();
    // The focus tells whether the panel is open, since set_quit_panel gives it to this window on
    // opening and passes it on at closing. The slide then starts from the place where the bar
    // rests.
    const bool quit_open = own && manager && manager->focus_window.get() == own;
    const float from = quit_open ? SHARED_BAR_QUIT : SHARED_BAR_SHOWN;
    move_control(from, SHARED_BAR_HIDDEN, BAR, TAG_NONE, false, SHARED_BAR_SLIDE);
}

void shared_menu_reset_first_advert() {
    // The next pick takes the entry at index 0 of the pool again instead of a random one.
    first_advert = true;
}

shared_menu_u* shared_menu_handler() {
    ui::process_t* manager = ui::manager();
    ui::window_u* shared = manager ? manager->find_window("menu", "shared", false) : nullptr;
    return shared ? ui::unit_as<shared_menu_u>(shared->handler()) : nullptr;
}

void hide_shared_panel() {
    if (shared_menu_u* bar = shared_menu_handler())
        bar->slide_out();
}

void reshow_shared_menu() {
    ui::process_t* manager = ui::manager();
    ui::window_u* shared = manager ? manager->find_window("menu", "shared", false) : nullptr;
    if (!shared)
        return;
    // Hidden first, so that showing it counts as a new showing and the bar slides in again even if
    // it was visible.
    manager->hide_window(shared);
    manager->show_window(shared, 0);
}

void open_quit_panel() {
    shared_menu_u* bar = shared_menu_handler();
    // A request that comes while the bar is sliding is dropped, not kept for later.
    if (bar && bar->moving_groups.count() == 0)
        bar->set_quit_panel(true);
}

} // namespace kelvo
