// One frame's update of 10,000 live particles by a generator (pooled list, fade, colour ramp
// lookup) against the baseline: a plain loop doing the same arithmetic over a flat array of the
// same records. The generator should stay within 1.3 times the baseline.
#include "effects/particles/particles.h"
#include "kernel/math/vector.h"
#include "models/model_inst.h"
#include "units/units.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace kelvo;

namespace {

// Times a particle generator's update against a hand-written loop, both starting from the records
// that make_particle returns. The generator lives in one static world, built on first use and
// shared by both benchmarks. The plain loop takes its fade, scale and colour settings from that
// generator but works on its own vector, so neither run disturbs the other's particles.
constexpr uint32_t PARTICLES = 10000;
constexpr float DT = 1.0f / 60;

particle_t make_particle(uint32_t i) {
    particle_t p{};
    // Near 1e9 single-precision values are 64 apart, so taking off 1/60 rounds back to the same
    // life.
    p.life = 1e9f; // nobody dies during the run
    // Every third particle is kept in its fade-in and the rest in the decay, so both alpha
    // branches run in each frame.
    p.attack = i % 3 == 0 ? 1e6f : 0.0f;
    p.spin = 0.5f;
    p.size_x = p.size_y = 1;
    p.velocity = {0, 1, 0};
    p.acceleration = {0.1f, 6, 0};
    p.position = {float(i), 0, 0};
    p.alpha = 1;
    return p;
}

struct bench_world_t {
    bench_world_t() : system(&bank) {
        set_default_unit_system(&system);
        gen = static_cast<particle_gen_u*>(particle_gen_u::descriptor.create(&system));
        gen->add_ref();
        gen->model = model_inst_u::descriptor.create(&system);
        gen->alpha_attack_time = 1e6f;
        gen->set_time_to_live(1e9f);
        for (uint32_t i = 0; i < PARTICLES; ++i)
            gen->particles.push_back(make_particle(i));
    }
    ~bench_world_t() {
        gen->destroy();
        gen->release_ref();
        unit_flush_deferred_destroy();
    }
    // Declared before the system, which is built on its address and must be destroyed first.
    unit_bank_t bank;
    unit_system_t system;
    particle_gen_u* gen = nullptr;
};

bench_world_t& world() {
    static bench_world_t instance;
    return instance;
}

void BM_ParticleGenUpdate(benchmark::State& state) {
    particle_gen_u* gen = world().gen;
    for (auto _ : state) {
        gen->update(DT, false);
        benchmark::DoNotOptimize(gen->particles.first());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PARTICLES);
}
BENCHMARK(BM_ParticleGenUpdate)->Unit(benchmark::kMicrosecond);

// The same steps as the generator's update, over a flat array.
void BM_FlatArrayBaseline(benchmark::State& state) {
    const particle_gen_u* gen = world().gen;
    std::vector<particle_t> particles;
    for (uint32_t i = 0; i < PARTICLES; ++i)
        particles.push_back(make_particle(i));
    const float attack_time = gen->alpha_attack_time, base_alpha = gen->base_alpha;
    const float scale_acc = gen->scale_acc, inverse_life = gen->inverse_life;
    const uint32_t* ramp = gen->color_ramp;
    for (auto _ : state) {
        // The coefficient is the decay per second: 60 steps of 1/60 multiply alpha by it once in
        // all.
        const float fade = std::pow(gen->alpha_blend_coef, DT);
        for (particle_t& p : particles) {
            p.life -= DT;
            if (p.life <= 0)
                continue;
            // Velocity moves first and position uses the new value: y speed goes from 1 to 1.1 in
            // the first step.
            p.velocity = p.velocity + DT * p.acceleration;
            p.position = p.position + DT * p.velocity;
            if (p.attack > 0) {
                p.attack -= DT;
                if (p.attack <= 0) {
                    p.attack = 0;
                    p.alpha = base_alpha;
                } else {
                    p.alpha = (1 - p.attack / attack_time) * base_alpha;
                }
            } else {
                p.alpha *= fade;
            }
            p.size_x += DT * scale_acc;
            p.size_y += DT * scale_acc;
            // An alpha outside the byte range becomes opaque, whichever side it is on: 1.2 gives
            // 306 and then 255, and -0.5 gives -127 and then 255.
            int32_t a = int32_t(255 * p.alpha);
            if (!(a >= 0 && a < 256))
                a = 255;
            const float life_pos = 255 * p.life * inverse_life;
            // The clamp keeps the index within 255; half the life left gives 127.5 and entry 127.
            const uint32_t k = life_pos >= 256 ? 255 : uint32_t(life_pos);
            p.color = (uint32_t(a) << 24) | ramp[k];
            p.angle += DT * p.spin;
        }
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PARTICLES);
}
BENCHMARK(BM_FlatArrayBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
