// GL program units on a recording GL table: the units the loaders make, the parameter setters
// of every kind, the capability switching of the shader slots, the hardware loads and frees of
// the ARB and NV kinds, GLSL objects reused across program creations, and the module guard's
// holds.
#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/module/gl_device.h"
#include "gl/module/gl_module.h"
#include "gl/program/gl_program.h"
#include "kernel/image/image_units.h"
#include "kernel/module/app_modules.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "render/front/gfx_front.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace gl_fake;
using strings = std::vector<std::string>;

// Scripted answers the plain recorders cannot give.
std::vector<GLenum> error_script; // glGetError answers, first first; then GL_NO_ERROR
// Program names and shader object handles come from this one counter, so expected values follow
// the order of creation. Two sources compiled and linked in a fresh test get shader objects 1 and
// 2 and program object 3; the next program is 4. Zero is never handed out from a fresh start, as
// GL keeps it for "nothing bound".
GLuint next_handle = 1;           // generated program names and object handles
// With link_status at -1 this one value answers both questions, so setting it to 0 fails compiling
// and linking together. To fail the link alone, leave it at 1 and set link_status to 0.
GLint object_status = 1;          // compile status (and link status unless link_status says)
GLint link_status = -1;           // the link status when not -1

// Every read is recorded, so the expected call lists also fix how often the loader asks. An empty
// script answers GL_NO_ERROR, which lets code that reads until the queue is clean stop after one
// read.
GLenum scripted_get_error() {
    detail::record("glGetError");
    if (error_script.empty())
        return GL_NO_ERROR;
    const GLenum error = error_script.front();
    error_script.erase(error_script.begin());
    return error;
}
// The names must be written through the pointer, which a recorder that merely logs would leave
// unset. The log line carries the count alone, so tests expect "glGenPrograms" with 1 and find the
// name itself in the bind call that follows.
void scripted_gen_programs(GLsizei n, GLuint* names) {
    detail::record("glGenPrograms", n);
    for (GLsizei i = 0; i < n; ++i)
        names[i] = next_handle++;
}
GLhandleARB scripted_create_shader(GLenum stage) {
    detail::record("glCreateShaderObject", stage);
    return next_handle++;
}
GLhandleARB scripted_create_program() {
    detail::record("glCreateProgramObject");
    return next_handle++;
}
// The log length is always 0, so a failed compile or link has no driver text to fetch. A link
// query takes link_status unless that is -1; any other query, the compile status among them, gets
// object_status. With object_status 1 and link_status 0, the sources compile and the link is
// refused.
void scripted_object_parameter(GLhandleARB object, GLenum name, GLint* out) {
    detail::record("glGetObjectParameteriv", object, name);
    *out = name == GL_OBJECT_INFO_LOG_LENGTH_ARB                    ? 0
           : name == GL_OBJECT_LINK_STATUS_ARB && link_status != -1 ? link_status
                                                                    : object_status;
}

// The display-list languages are built elsewhere: here an ffix load makes list 7 at once.
struct test_context_t : gl_framebuffer_context_t {
    // The fixed list number 7 is what later checks look for in glCallList and glDeleteLists. An
    // ffix item that already carries C_ITEM_HW_VALID goes to the base class like the other kinds,
    // so the shortcut replaces the first load and nothing else.
    explicit test_context_t(gl_device_t* owner) : gl_framebuffer_context_t(owner) {}
    void hw_load(c_item_t* item) override {
        if (item->hw_kind == GL_ITEM_FFIX && !(item->flags & C_ITEM_HW_VALID))
            gl_item_mark_loaded(item, 7);
        else
            gl_framebuffer_context_t::hw_load(item);
    }
};

// What the program kinds are made with; the fixture's device has all of it.
const gl_cap_t program_caps[] = {
    GLCAP_ARB_VERTEX_PROGRAM,    GLCAP_ARB_FRAGMENT_PROGRAM,   GLCAP_NV_FRAGMENT_PROGRAM,
    GLCAP_NV_REGISTER_COMBINERS, GLCAP_NV_REGISTER_COMBINERS2, GLCAP_NV_TEXTURE_SHADER,
    GLCAP_ATI_FRAGMENT_SHADER,   GLCAP_SHADER_OBJECTS,
};

// Tests act through the context and compare the text of the recorded GL calls, the captured log
// messages and the guard's hold count. Expected handles and unit limits depend on the values set
// in SetUp, so changing one of those shifts the numbers in many tests.
class GlProgramTest : public resource_fixture {
  protected:
    void SetUp() override {
        // A fatal failure inside a called function returns from that function alone. The wrapper
        // turns it into a return from here, so the GL setup below does not run on a broken
        // resource system.
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        gfx_init();
        ASSERT_TRUE(gl_get_dl_ops()->load(0, nullptr));
        // The table is filled with plain recorders first and the five scripted functions are
        // stored afterwards. In the other order the fills could put the recorders back over them,
        // and names and statuses would no longer be answered.
        fake.fill(device.api);
        fill_extensions(device.api);
        device.api.glGetError = scripted_get_error;
        device.api.glGenPrograms = scripted_gen_programs;
        device.api.glCreateShaderObject = scripted_create_shader;
        device.api.glCreateProgramObject = scripted_create_program;
        device.api.glGetObjectParameteriv = scripted_object_parameter;
        // These variables are at namespace scope and outlive a test, so what one test leaves in
        // them would change the handles and statuses of the next. They are put back before the
        // context exists and before any item is loaded.
        error_script.clear();
        next_handle = 1;
        object_status = 1;
        link_status = -1;
        // Four units make 0 to 3 valid. The refusal test relies on this limit: its bindings c[4]
        // and c[100] lie just past the end and far past it.
        device.sampler_count = 4;
        device.texcoord_count = 4;
        for (gl_cap_t cap : program_caps)
            device.grant(cap);
        context = new test_context_t(&device);
        context->path = GFX_PATH_GL1X;
        gfx_set_device(&device);
        device.current_context = context;
    }
    // References go first: the three slots of the context, then those the fixture keeps. Items
    // that are still loaded need the context to free their GL objects, so the context stays
    // current and alive until the stop below has run, and is deleted after that.
    void TearDown() override {
        context->bound_vertex_shader.reset();
        context->bound_fragment_shader.reset();
        context->bound_program.reset();
        held.clear();
        // The guard destroys the GL items through the context while it stops.
        vprocess_stop_all();
        // Stopping is carried out by running the processes, so the destruction of the GL items
        // happens in this call. Clearing current_context or deleting the context before it would
        // take away what they are destroyed through.
        vprocess_run();
        device.current_context = nullptr;
        gfx_set_device(nullptr);
        delete context;
        gfx_done();
        resource_fixture::TearDown();
    }

    // The item of a new file; the fixture holds a reference until the test ends.
    c_item_t* item(const std::string& path, const std::string& text) {
        // The file must exist before the item is asked for by name. Each test uses its own paths,
        // and the extension decides which unit the item gets.
        write_file(path, text);
        c_item_t* got =
            mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string(path.c_str()), nullptr, 0);
        EXPECT_NE(got, nullptr) << path;
        // MM_GET_KEEP_REF returns the item with a reference already taken for the caller. The
        // smart pointer adds its own, and the drop below gives the first one back, leaving exactly
        // the one in held. Without the drop, clearing held would not release the item.
        held.emplace_back(got);
        // The expectation above does not end the function, so a failed lookup still gets here with
        // a null pointer.
        if (got)
            got->drop_reference();
        return got;
    }

    template <typename F>
    strings calls_of(F&& run, const std::string& prefix = "gl") {
        // Clearing first limits the result to the calls made by run. The record stays in the fake
        // afterwards, so a test can filter the same run again by another name, beyond the prefix
        // given here.
        fake.calls.clear();
        run();
        return fake.starting(prefix);
    }
    // Only the capability switches.
    template <typename F>
    strings switches_of(F&& run) {
        // The result lists the enables first and the disables after them, whatever order they were
        // made in. Tests that care about the order of switching against other calls use calls_of
        // instead.
        fake.calls.clear();
        run();
        strings out = fake.named("glEnable");
        for (const std::string& call : fake.named("glDisable"))
            out.push_back(call);
        return out;
    }

    // Attached units and loaded programs both count here, along with whatever held the module
    // before. Tests therefore save the value after making their items and compare differences, not
    // absolute counts.
    int32_t guard_holds() const { return gl_module_guard()->hold_count; }

    captured_messages_t messages;
    gl_fake_t fake;
    gl_device_t device;
    test_context_t* context = nullptr;
    std::vector<c_item_ptr_t> held;
};

// Empty files are enough here: unit, kind and parameter table follow from the extension before any
// text is looked at. Note that ".fgl" gives a type called "ffix", so the type name is not always
// the extension.
TEST_F(GlProgramTest, EachExtensionMakesItsUnitAndKind) {
    const struct {
        const char* path;
        const char* type_name;
        uint32_t kind;
    } cases[] = {
        {"/p/a.vgl", "vgl", GL_ITEM_VGL},    {"/p/a.fgl", "ffix", GL_ITEM_FFIX},
        {"/p/a.vp", "vp", GL_ITEM_VP},       {"/p/a.fp", "fp", GL_ITEM_FP},
        {"/p/a.nvrc", "nvrc", GL_ITEM_NVRC}, {"/p/a.atifs", "atifs", GL_ITEM_ATIFS},
        {"/p/a.nvfp", "nvfp", GL_ITEM_NVFP}, {"/p/a.glsl", "glsl", GL_ITEM_GLSL},
        {"/p/a.cg", "cg", GL_ITEM_CG},
    };
    // Taken before the first item, so the nine attaches of the loop show up as a difference of
    // nine.
    const int32_t holds = guard_holds();
    for (const auto& c : cases) {
        c_item_t* got = item(c.path, "");
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got->unit->get_descriptor()->type_name, c.type_name) << c.path;
        EXPECT_EQ(got->hw_kind, c.kind) << c.path;
        // An item starts at -1, since nothing has been loaded into GL by merely asking for it.
        EXPECT_EQ(got->hw_state, -1) << c.path;
        // Only the program kinds have a parameter table.
        EXPECT_EQ(gl_item_params(got) != nullptr, c.kind != GL_ITEM_GLSL && c.kind != GL_ITEM_CG)
            << c.path;
    }
    // Every attached unit holds the module's guard.
    EXPECT_EQ(guard_holds(), holds + 9);
    // The references must go before the flush, as an item still referenced is not unused and would
    // stay attached. Detaching the nine units then gives their holds back and the count returns to
    // where it began.
    held.clear();
    mm_flush_unused(nullptr);
    EXPECT_EQ(guard_holds(), holds);
}

// Binding names are case sensitive: the first two parameters spell the same binding, but the
// upper-case one is not resolved. It keeps index -1 and logs an error, while its neighbours get
// their codes.
TEST_F(GlProgramTest, VglNamedBindingsBecomeFixedFunctionCodes) {
    c_item_t* vgl = item("/p/t.vgl", "#var float4 a : texgen[1].eye_linear.t\n"
                                     "#var float4 b : TEXGEN[1].EYE_LINEAR.T\n"
                                     "#var float4x4 c : p_matrix\n"
                                     "#var float4x4 d : t_matrix[3]\n");
    // One unresolved name does not make the load fail, and its parameter stays in the table, which
    // is why the count below is 4 and not 3.
    ASSERT_TRUE(vgl->make_valid());
    const array_t<r_param_t>& params = *gl_item_params(vgl);
    ASSERT_EQ(params.count(), 4u);
    EXPECT_EQ(params[0].bindings[0].index, 31);
    EXPECT_EQ(params[1].bindings[0].index, -1);
    EXPECT_EQ(params[2].bindings[0].index, 0);
    EXPECT_EQ(params[3].bindings[0].index, 45);
    // The whole list of errors is compared, so this also proves that the three good names logged
    // nothing.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[vgl] unable to resolve named binding (TEXGEN[1].EYE_LINEAR.T) in shader."});

    // An unbound parameter stays unbound, without a name to resolve.
    c_item_t* unbound = item("/p/u.vgl", "#var float4 a : null\n#var float4x4 b : mv_matrix\n");
    // The error from the first item is still captured; without this the empty list expected below
    // could not match.
    messages.lines.clear();
    ASSERT_TRUE(unbound->make_valid());
    ASSERT_EQ(gl_item_params(unbound)->count(), 2u);
    // The same -1 as for a failed lookup, but reached without an error: "null" is a valid way to
    // leave a parameter unbound. The missing message is what tells the two cases apart.
    EXPECT_EQ((*gl_item_params(unbound))[0].bindings[0].index, -1);
    EXPECT_EQ((*gl_item_params(unbound))[1].bindings[0].index, 1);
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{});

    // Parsing the block of the data held again replaces the parameters instead of adding.
    auto* program = static_cast<gl_program_u*>(vgl->unit.get());
    // The qualified call bypasses virtual dispatch and runs gl_program_u's own load on the data
    // the item already has. Were the table not emptied first, the four parameters, or their
    // bindings, would pile up.
    ASSERT_TRUE(program->gl_program_u::load());
    ASSERT_EQ(program->params.count(), 4u);
    // A name read again would add its binding to the parameter of that name.
    for (const r_param_t& param : program->params)
        EXPECT_EQ(param.bindings.count(), 1u) << param.name.c_str();

    // A block that does not parse is logged; the source still loads.
    c_item_t* vp = item("/p/bad.vp", "!!ARBvp1.0\n#var float4 : :\nEND\n");
    // A broken parameter block costs the item its parameters but not its validity, so the failure
    // shows in the log and not in the return value.
    EXPECT_TRUE(vp->make_valid());
    EXPECT_TRUE(messages.has("unable to parse shader parameter info block (/p/bad.vp)", MSG_ERROR));
}

// One parameter set through gfx_uniform: the GL calls it makes.
struct setter_case_t {
    const char* path;
    const char* source;
    uint32_t type;
    // Expected calls in order and in full; an empty list means the setter must not touch GL at
    // all.
    strings calls;
    const char* only = "gl"; // the calls compared: those starting with this
};

TEST_F(GlProgramTest, SettersSendEachKindsRegisters) {
    // Rising values show where each row was read from. Rows are packed by the type passed to the
    // setter: a 4x4 matrix has rows starting at 1, 5, 9 and 13, a 3x3 at 1, 4 and 7, a 2x2 at 1
    // and 3. Components a row lacks are sent as 0.
    const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const GLenum vp = GL_VERTEX_PROGRAM_ARB;
    // The type given to gfx_uniform decides the row count, not the declared one: a float4x4 set as
    // PARAM_MATRIX2 sends two rows. Combiner rows run on across stages: COMBINER_STAGE_CONST1[0]
    // is 2 + 0 + 1 = 3, and the next row is 4, constant 0 of stage 1. The t_matrix case expects
    // "1,5,9,13" because glLoadMatrixf takes columns, so the rows are transposed first.
    const setter_case_t cases[] = {
        // A float3 reaches the register as (x, y, z, 0).
        {"/s/a.vp",
         "#var float3 p : c[4]",
         shader::PARAM_FLOAT3,
         {line("glProgramLocalParameter4fv", vp, 4u, "1,2,3,0")}},
        // Matrix row i at index + i.
        {"/s/b.vp",
         "#var float4x4 p : c[8]",
         shader::PARAM_MATRIX4,
         {line("glProgramLocalParameter4fv", vp, 8u, "1,2,3,4"),
          line("glProgramLocalParameter4fv", vp, 9u, "5,6,7,8"),
          line("glProgramLocalParameter4fv", vp, 10u, "9,10,11,12"),
          line("glProgramLocalParameter4fv", vp, 11u, "13,14,15,16")}},
        {"/s/c.fp",
         "#var float2 p : c[1]",
         shader::PARAM_FLOAT2,
         {line("glProgramLocalParameter4fv", GL_FRAGMENT_PROGRAM_ARB, 1u, "1,2,0,0")}},
        // Stage constant 5 is constant 1 of general combiner stage 1.
        {"/s/d.nvrc",
         "#var float4 p : COMBINER_STAGE_CONST1[1]",
         shader::PARAM_FLOAT4,
         {line("glCombinerStageParameterfvNV", GL_COMBINER0_NV + 1, GL_CONSTANT_COLOR1_NV,
               "1,2,3,4")}},
        {"/s/e.nvrc",
         "#var float p : COMBINER_GLOBAL_CONST1",
         shader::PARAM_FLOAT1,
         {line("glCombinerParameterfvNV", GL_CONSTANT_COLOR1_NV, "1,0,0,0")}},
        {"/s/f.atifs",
         "#var float4x4 p : c[2]",
         shader::PARAM_MATRIX2,
         {line("glSetFragmentShaderConstantATI", GL_CON_0_ATI + 2, "1,2,0,0"),
          line("glSetFragmentShaderConstantATI", GL_CON_0_ATI + 3, "3,4,0,0")}},
        // The unit's constant colour: a matrix leaves its last row there.
        {"/s/g.fgl",
         "#var float4x4 p : c[1]",
         shader::PARAM_MATRIX3,
         {line("glActiveTexture", GL_TEXTURE1),
          line("glTexEnvfv", GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, "1,2,3,0"),
          line("glTexEnvfv", GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, "4,5,6,0"),
          line("glTexEnvfv", GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, "7,8,9,0")}},
        // Named parameters: row i under the name whose last character is raised by i.
        {"/s/h.nvfp",
         "#var float4x4 p : lightColor",
         shader::PARAM_MATRIX2,
         {line("glProgramNamedParameter4fvNV", 0u, 10, "lightColor", "1,2,0,0"),
          line("glProgramNamedParameter4fvNV", 0u, 10, "lightColos", "3,4,0,0")}},
        // vgl: texgen[1].eye_linear.t is unit 1, coordinate t, eye-linear with the eye plane.
        {"/s/i.vgl",
         "#var float4 p : texgen[1].eye_linear.t",
         shader::PARAM_FLOAT4,
         {line("glActiveTexture", GL_TEXTURE1), line("glEnable", GL_TEXTURE_GEN_T),
          line("glMatrixMode", GL_MODELVIEW), line("glPushMatrix"), line("glLoadIdentity"),
          line("glTexGenfv", GL_T, GL_EYE_PLANE, "1,2,3,4"), line("glPopMatrix")}},
        // A matrix to texgen[2].object_linear: four object planes of unit 2, one per row.
        {"/s/j.vgl",
         "#var float4x4 p : texgen[2].object_linear",
         shader::PARAM_MATRIX4,
         {line("glActiveTexture", GL_TEXTURE2),
          line("glTexGeni", GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR),
          line("glEnable", GL_TEXTURE_GEN_S), line("glTexGenfv", GL_S, GL_OBJECT_PLANE, "1,2,3,4"),
          line("glTexGeni", GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR),
          line("glEnable", GL_TEXTURE_GEN_T), line("glTexGenfv", GL_T, GL_OBJECT_PLANE, "5,6,7,8"),
          line("glTexGeni", GL_R, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR),
          line("glEnable", GL_TEXTURE_GEN_R),
          line("glTexGenfv", GL_R, GL_OBJECT_PLANE, "9,10,11,12"),
          line("glTexGeni", GL_Q, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR),
          line("glEnable", GL_TEXTURE_GEN_Q),
          line("glTexGenfv", GL_Q, GL_OBJECT_PLANE, "13,14,15,16")}},
        // Stage constants: index 2 + 2 x stage + constant, for vectors and each matrix row.
        {"/s/m.nvrc",
         "#var float4 p : COMBINER_STAGE_CONST0[2]",
         shader::PARAM_FLOAT4,
         {line("glCombinerStageParameterfvNV", GL_COMBINER0_NV + 2, GL_CONSTANT_COLOR0_NV,
               "1,2,3,4")}},
        {"/s/n.nvrc",
         "#var float4x4 p : COMBINER_STAGE_CONST1[0]",
         shader::PARAM_MATRIX2,
         {line("glCombinerStageParameterfvNV", GL_COMBINER0_NV, GL_CONSTANT_COLOR1_NV, "1,2,0,0"),
          line("glCombinerStageParameterfvNV", GL_COMBINER0_NV + 1, GL_CONSTANT_COLOR0_NV,
               "3,4,0,0")}},
        // An unbound vgl parameter is passed over.
        {"/s/o.vgl", "#var float4x4 p : null", shader::PARAM_MATRIX4, {}},
        {"/s/k.vgl",
         "#var float4x4 p : t_matrix[1]",
         shader::PARAM_MATRIX4,
         {line("glActiveTexture", GL_TEXTURE1), line("glMatrixMode", GL_TEXTURE),
          line("glLoadMatrixf", "1,5,9,13")}},
        // Unbound bindings are skipped.
        {"/s/l.vp", "#var float4 p : null", shader::PARAM_FLOAT4, {}},
    };
    for (const setter_case_t& c : cases) {
        c_item_t* program = item(c.path, c.source);
        // "p" is the sole parameter of each source, so its place in the table is 0, even when it
        // is bound to null. This is the place in the table, not the register, which comes from the
        // binding.
        const int32_t index = context->gfx_uniform_address(program, "p");
        ASSERT_EQ(index, 0) << c.path;
        // The programs are set without being loaded, so they have no GL name yet. That is why the
        // glProgramNamedParameter4fvNV lines expect program 0, and why no load or bind calls
        // appear in the lists.
        EXPECT_EQ(calls_of(
                      [&] {
                          context->gfx_uniform(program, shader::param_type_t(c.type),
                                               uint32_t(index), values);
                      },
                      c.only),
                  c.calls)
            << c.path;
        // Each case starts from unit 0 again.
        context->select_unit(0);
    }
    // Checked after the loop to cover all cases at once: unbound parameters must be passed over
    // silently, not reported.
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{});
}

TEST_F(GlProgramTest, GlslProgramsTakeVectorsAndTransposedMatricesAtTheirLocation) {
    // The returned item carries a reference for the caller and the smart pointer takes another, so
    // the creation's reference is dropped next. The two sources are kept alive by the fixture.
    c_item_ptr_t program = context->gfx_program_create(item("/l/a.glsl", "void main() {}"),
                                                       item("/l/b.glsl", "void main() {}"));
    program->drop_reference();
    ASSERT_TRUE(program->flags & C_ITEM_HW_VALID);
    // GLSL items have no parameter table, so the address of a uniform is the location GL reports.
    // The answer 3 must come back unchanged and then appear as the first argument of the glUniform
    // calls.
    fake.int_answers["glGetUniformLocation"] = 3;
    const int32_t location = context->gfx_uniform_address(program.get(), "p");
    ASSERT_EQ(location, 3);
    // The recorder shows the first four floats behind the pointer whatever the type, so even the
    // float1 case reads "1,2,3,4". The function name and the count of 1 are what tell the cases
    // apart.
    const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // GL_TRUE is a plain integer macro. Held in a GLboolean, it reaches line() with the same type
    // the real call passes, so the text of both is made alike. The flag leaves the transposing to
    // GL, and the data is sent in row order.
    const GLboolean transposed = GL_TRUE;
    const struct {
        uint32_t type;
        std::string call;
    } cases[] = {
        {shader::PARAM_FLOAT1, line("glUniform1fv", 3, 1, "1,2,3,4")},
        {shader::PARAM_FLOAT3, line("glUniform3fv", 3, 1, "1,2,3,4")},
        {shader::PARAM_MATRIX2, line("glUniformMatrix2fv", 3, 1, transposed, "1,2,3,4")},
        {shader::PARAM_MATRIX3, line("glUniformMatrix3fv", 3, 1, transposed, "1,2,3,4")},
        {shader::PARAM_MATRIX4, line("glUniformMatrix4fv", 3, 1, transposed, "1,2,3,4")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calls_of([&] {
                      context->gfx_uniform(program.get(), shader::param_type_t(c.type),
                                           uint32_t(location), values);
                  }),
                  strings{c.call})
            << c.type;
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{});
}

// A refused link still gives an item back, unloaded and without an object. A caller must therefore
// test C_ITEM_HW_VALID and not just the pointer.
TEST_F(GlProgramTest, AFailedLinkDeletesItsProgramObject) {
    c_item_t* vertex = item("/k/a.glsl", "void main() {}");
    const int32_t holds = guard_holds();
    // object_status stays 1, so the source compiles and the failure can only come from the link.
    link_status = 0;
    c_item_ptr_t program;
    const strings calls = calls_of([&] { program = context->gfx_program_create(vertex, nullptr); });
    ASSERT_NE(program.get(), nullptr);
    // The failed item carries the creation's reference like a good one; it has to be dropped here
    // too.
    program->drop_reference();
    // Shader 1 compiled, program object 2 made, linked, refused and deleted.
    EXPECT_EQ(fake.named("glDeleteObject"), strings{line("glDeleteObject", 2u)});
    EXPECT_EQ(calls.back(), line("glDeleteObject", 2u));
    EXPECT_FALSE(program->flags & C_ITEM_HW_VALID);
    EXPECT_EQ(program->hw_object, 0u);
    EXPECT_TRUE(messages.has("[gl] glsl error log -- anonymous", MSG_ERROR));
    // The compiled source keeps its object for the next program.
    EXPECT_TRUE(vertex->flags & C_ITEM_HW_VALID);
    // The count was taken after the source was attached. Compiling that source added no hold of
    // its own, and a link that succeeds would have added a second one for the program.
    EXPECT_EQ(guard_holds(), holds + 1); // the new item's attach only
}

TEST_F(GlProgramTest, ALoadedProgramIsNotLoadedAgain) {
    const struct {
        const char* path;
        const char* source;
    } cases[] = {
        {"/r/a.vp", "!!ARBvp1.0\nEND\n"},
        {"/r/b.fp", "!!ARBfp1.0\nEND\n"},
        {"/r/c.nvfp", "!!FP1.0\nEND\n"},
        {"/r/d.atifs", "StartOutputPass; EndPass;"},
        {"/r/e.vgl", ""},
    };
    for (const auto& c : cases) {
        c_item_t* program = item(c.path, c.source);
        // Loaded directly, without a bind, so the calls and holds seen here belong to the load
        // alone.
        context->hw_load(program);
        ASSERT_TRUE(program->flags & C_ITEM_HW_VALID) << c.path;
        // Saved to show that the second load keeps the GL object. A new name for an item already
        // loaded would leave the old one with no owner.
        const uintptr_t handle = program->hw_object;
        const int32_t holds = guard_holds();
        EXPECT_EQ(calls_of([&] { context->hw_load(program); }), strings{}) << c.path;
        EXPECT_EQ(program->hw_object, handle) << c.path;
        EXPECT_EQ(guard_holds(), holds) << c.path;
        // Freed, it loads again.
        context->hw_free(program);
        // A load takes one hold and a free gives it back, for the vgl item with its empty source
        // just as for the real programs. The load that follows must take it again, as the module
        // may not go away under a loaded item.
        EXPECT_EQ(guard_holds(), holds - 1) << c.path;
        context->hw_load(program);
        EXPECT_TRUE(program->flags & C_ITEM_HW_VALID) << c.path;
    }
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{});
}

// A refusal is logged and the call returns; nothing is thrown or reported to the caller. Each case
// compares its complete list of errors, so an extra message fails as surely as a missing one.
TEST_F(GlProgramTest, UniformRefusalsAreLogged) {
    const float values[16] = {};
    c_item_t* vp = item("/u/a.vp", "#var float4 p : c[0]");
    c_item_t* vgl = item("/u/b.vgl", "#var float2 p : p_matrix\n#var float4 q : mv_matrix");
    c_item_t* glsl = item("/u/c.glsl", "");
    // Units from the file the device (4 units) lacks.
    c_item_t* ffix = item("/u/d.fgl", "#var float4 far : c[100]\n#var float4 next : c[4]\n");
    const struct {
        c_item_t* program;
        const char* name;
        uint32_t type;
        strings errors;
    } cases[] = {
        {nullptr,
         "p",
         shader::PARAM_FLOAT4,
         {"[gl] get binding address (gfx_uniform_address) - NULL program item!!!",
          "[gl] gfx_uniform: NULL program object!"}},
        {vp,
         "x",
         shader::PARAM_FLOAT4,
         {"[gl] get binding address - binding [x] not found in (/u/a.vp)"}},
        {vp,
         "p",
         5,
         {"[gl] (vp) unhandled uniform type",
          "[gl] unable to resolve uniform setup for (/u/a.vp)"}},
        {vgl, "p", shader::PARAM_FLOAT2, {"[vgl] unsupported paramater /u/b.vgl"}},
        {vgl,
         "q",
         shader::PARAM_FLOAT4,
         {"[vgl] vector of unrecognized semantics supplied with (/u/b.vgl)"}},
        {glsl,
         "p",
         shader::PARAM_FLOAT4,
         {"[gl] get binding address - binding [p] not found in (/u/c.glsl)",
          "[gl] uniform setup error - unknown state.bound.program type (/u/c.glsl)"}},
        {ffix,
         "far",
         shader::PARAM_MATRIX4,
         {"[gl:ffix] texture unit 100 out of range in (/u/d.fgl)"}},
        {ffix,
         "next",
         shader::PARAM_FLOAT4,
         {"[gl:ffix] texture unit 4 out of range in (/u/d.fgl)"}},
    };
    // Cleared once, before all cases, so the check for glActiveTexture at the end covers the whole
    // loop. The messages are cleared per case instead.
    fake.calls.clear();
    for (const auto& c : cases) {
        messages.lines.clear();
        const int32_t index = context->gfx_uniform_address(c.program, c.name);
        // The setter runs even after a failed lookup, with index 0 in place of the negative one.
        // For "x" that index is the valid parameter "p", so the set goes through and only the
        // lookup logs; the null program and the GLSL item are refused a second time.
        context->gfx_uniform(c.program, shader::param_type_t(c.type), index < 0 ? 0 : index,
                             values);
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors) << c.name;
    }
    // No unit was selected past the device's, so the unit records stay in bounds.
    EXPECT_EQ(fake.named("glActiveTexture"), strings{});
    // The context's own record has to agree with the calls: unit 0 was active at the start and no
    // refused set may have moved it.
    EXPECT_EQ(context->active_unit, 0u);
}

TEST_F(GlProgramTest, KindsTheDeviceLacksAreNeitherLoadedBoundNorSet) {
    const float values[4] = {1, 2, 3, 4};
    const struct {
        const char* path;
        const char* source;
        gl_cap_t missing;
    } cases[] = {
        {"/x/a.nvrc", "#var float4 p : COMBINER_GLOBAL_CONST0\nRC out.rgb = tex0;",
         GLCAP_NV_REGISTER_COMBINERS},
        {"/x/b.nvfp", "#var float4 p : k\n!!FP1.0\nEND\n", GLCAP_NV_FRAGMENT_PROGRAM},
        {"/x/c.atifs", "#var float4 p : c[0]\nStartOutputPass; EndPass;",
         GLCAP_ATI_FRAGMENT_SHADER},
        {"/x/d.fp", "#var float4 p : c[0]\n!!ARBfp1.0\nEND\n", GLCAP_ARB_FRAGMENT_PROGRAM},
        // The texture-shader section shows while loading: combiners alone are not enough.
        {"/x/e.nvrc",
         "#var float4 p : COMBINER_GLOBAL_CONST0\n!!TS1.0 texture_2d(); RC out.rgb = tex0;",
         GLCAP_NV_TEXTURE_SHADER},
    };
    for (const auto& c : cases) {
        // Takes away the one extension the case names and leaves the rest, so the refusal can have
        // no other cause. The last case still has register combiners and fails on its
        // texture-shader section.
        device.cap_in_use[c.missing] = 0;
        c_item_t* program = item(c.path, c.source);
        messages.lines.clear();
        // Reading the parameter block needs no extension: the address is found as usual, and the
        // refusal comes when the program is to be loaded, bound or set.
        const int32_t index = context->gfx_uniform_address(program, "p");
        EXPECT_EQ(index, 0) << c.path;
        EXPECT_EQ(calls_of([&] {
                      context->hw_load(program);
                      context->gfx_fragment_shader(program);
                      context->gfx_uniform(program, shader::PARAM_FLOAT4, uint32_t(index), values);
                  }),
                  strings{})
            << c.path;
        EXPECT_FALSE(program->flags & C_ITEM_HW_VALID) << c.path;
        // A refused bind must leave the slot empty. An item kept there would count as bound
        // although GL never received it.
        EXPECT_EQ(context->bound_fragment_shader.get(), nullptr) << c.path;
        const std::string name = std::string("(") + c.path + ")";
        // Three operations give three messages in the order they were made. The bind therefore
        // reports its own refusal and does not add a second hw_load error by trying to load the
        // program.
        EXPECT_EQ(messages.texts(MSG_ERROR),
                  (strings{"[gl] hw_load: the device lacks the extension of " + name,
                           "[gl] fragment shader: the device lacks the extension of " + name,
                           "[gl] uniform: the device lacks the extension of " + name}))
            << c.path;
        // Given back before the next case. The texture-shader case needs the combiners that the
        // first case took away.
        device.grant(c.missing);
    }

    // Register combiners without their second extension take no stage constants.
    device.cap_in_use[GLCAP_NV_REGISTER_COMBINERS2] = 0;
    // COMBINER_STAGE_CONST1[1] is index 2 + 2 x 1 + 1 = 5, the number named in the message. The
    // program is set without a load, so the refusal comes from the setter itself.
    c_item_t* staged = item("/x/f.nvrc", "#var float4 p : COMBINER_STAGE_CONST1[1]\n");
    ASSERT_EQ(context->gfx_uniform_address(staged, "p"), 0);
    messages.lines.clear();
    EXPECT_EQ(calls_of([&] { context->gfx_uniform(staged, shader::PARAM_FLOAT4, 0, values); }),
              strings{});
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[gl:nvrc] stage constant 5 of (/x/f.nvrc) needs per-stage constants"});
}

TEST_F(GlProgramTest, VertexSlotSwitchesTheArbTargetOnlyBetweenKinds) {
    // The source is 15 bytes long: ten for the header line, three for END and two newlines. That
    // is the length expected in glProgramString, so editing the text means changing the number as
    // well.
    c_item_t* a = item("/v/a.vp", "!!ARBvp1.0\nEND\n");
    c_item_t* b = item("/v/b.vp", "!!ARBvp1.0\nEND\n");
    c_item_t* vgl = item("/v/c.vgl", "");
    // Counted after the three items exist, so their attaches are already included and the first
    // bind adds just the hold of the load.
    const int32_t holds = guard_holds();
    const uint32_t references = a->references;

    // The first bind loads the program, which stays bound, and turns the target on.
    EXPECT_EQ(calls_of([&] { context->gfx_vertex_shader(a); }),
              (strings{line("glGetError"), line("glGenPrograms", 1),
                       line("glBindProgram", GL_VERTEX_PROGRAM_ARB, 1u),
                       line("glProgramString", GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
                            15, "ptr"),
                       line("glGetError"), line("glEnable", GL_VERTEX_PROGRAM_ARB)}));
    // The slot owns a reference to what it holds, so a bound program cannot go away when others
    // let go of it. The hold counted next belongs to the load, not to the binding.
    EXPECT_EQ(a->references, references + 1);
    EXPECT_EQ(guard_holds(), holds + 1);
    EXPECT_EQ(context->current_vp, a);
    // The same item again: no call, no reference.
    EXPECT_EQ(calls_of([&] { context->gfx_vertex_shader(a); }), strings{});
    EXPECT_EQ(a->references, references + 1);
    // Another program of the same kind leaves the target on.
    EXPECT_EQ(switches_of([&] { context->gfx_vertex_shader(b); }), strings{});
    // The slot's reference moved from a to b. The program a stays loaded, which lets the later
    // bind send no source again.
    EXPECT_EQ(a->references, references);
    // A vgl item turns it off; binding back turns it on again with the loaded program.
    EXPECT_EQ(switches_of([&] { context->gfx_vertex_shader(vgl); }),
              strings{line("glDisable", GL_VERTEX_PROGRAM_ARB)});
    // This flag records whether the ARB target is enabled, and is what lets a bind between two
    // programs of the same kind skip the switch. It must change with each glEnable and glDisable,
    // or a later bind would leave the target in the wrong state.
    EXPECT_EQ(context->arb_vertex_program_bound, 0);
    EXPECT_EQ(calls_of([&] { context->gfx_vertex_shader(a); }),
              (strings{line("glBindProgram", GL_VERTEX_PROGRAM_ARB, 1u),
                       line("glEnable", GL_VERTEX_PROGRAM_ARB)}));
    EXPECT_EQ(context->arb_vertex_program_bound, 1);

    // A GLSL source is no vertex shader: refused, the binding stays.
    c_item_t* glsl = item("/v/d.glsl", "void main() {}");
    EXPECT_EQ(switches_of([&] { context->gfx_vertex_shader(glsl); }), strings{});
    // The refusal comes before the slot is touched, so a stays bound and the target stays on, as
    // the empty list of switches shows.
    EXPECT_EQ(context->bound_vertex_shader.get(), a);
    EXPECT_TRUE(messages.has(
        "[gl] vertex shader setup error - unknown state.bound.v_shader type (/v/d.glsl)",
        MSG_ERROR));

    // Freeing the current program unbinds it first.
    EXPECT_EQ(calls_of([&] { context->hw_free(a); }),
              (strings{line("glBindProgram", GL_VERTEX_PROGRAM_ARB, 0u),
                       line("glDeletePrograms", 1, "ptr")}));
    // The context must forget the program along with GL. If current_vp still pointed at a, a later
    // bind could take the deleted name for the one in place and skip glBindProgram.
    EXPECT_EQ(context->current_vp, nullptr);
    EXPECT_FALSE(a->flags & C_ITEM_HW_VALID);

    // reset_state leaves no target enabled and no reference held.
    context->gfx_vertex_shader(b);
    // b was bound again just before, so there is both an enabled target and a held reference for
    // the reset to undo.
    context->reset_state();
    EXPECT_EQ(context->arb_vertex_program_bound, 0);
    EXPECT_EQ(context->bound_vertex_shader.get(), nullptr);
}

TEST_F(GlProgramTest, FragmentSlotSwitchesPerKindAndListsLoadWhenBound) {
    // fp is loaded first and takes name 1, so the NV program below gets name 2. The ffix item uses
    // list 7 and takes nothing from the counter.
    c_item_t* fp = item("/f/a.fp", "!!ARBfp1.0\nEND\n");
    c_item_t* ffix = item("/f/b.fgl", "");
    c_item_t* nvfp = item("/f/c.nvfp", "!!FP1.0\nEND\n");

    EXPECT_EQ(switches_of([&] { context->gfx_fragment_shader(fp); }),
              strings{line("glEnable", GL_FRAGMENT_PROGRAM_ARB)});
    EXPECT_EQ(context->arb_fragment_program_bound, 1);
    // An ffix item not yet loaded is loaded and its list called in the same bind; the list
    // leaves unit 0 active.
    context->select_unit(2);
    // No glActiveTexture is expected although unit 2 was active. The list changes the unit inside
    // GL, so the context corrects its own record without a call; a stale 2 there would make a
    // later select of unit 2 look needless.
    EXPECT_EQ(calls_of([&] { context->gfx_fragment_shader(ffix); }),
              (strings{line("glCallList", 7u), line("glDisable", GL_FRAGMENT_PROGRAM_ARB)}));
    EXPECT_EQ(context->active_unit, 0u);
    EXPECT_EQ(context->arb_fragment_program_bound, 0);
    // NV fragment program: loaded with its own call, the driver's remark is a warning.
    fake.strings[GL_PROGRAM_ERROR_STRING_NV] = "remark";
    // Here the source is loaded under its name before any bind, unlike the ARB kinds, which bind
    // first and then send. The length 12 is seven characters of header, three of END and two
    // newlines. With no GL error the driver's text does not fail the load, and the bind goes on.
    EXPECT_EQ(calls_of([&] { context->gfx_fragment_shader(nvfp); }),
              (strings{line("glGetError"), line("glGenPrograms", 1),
                       line("glLoadProgramNV", GL_FRAGMENT_PROGRAM_NV, 2u, 12, "!!FP1.0\nEND\n"),
                       line("glGetError"), line("glGetString", GL_PROGRAM_ERROR_STRING_NV),
                       line("glBindProgram", GL_FRAGMENT_PROGRAM_NV, 2u),
                       line("glEnable", GL_FRAGMENT_PROGRAM_NV)}));
    EXPECT_TRUE(messages.has("[gl] [/f/c.nvfp] remark", MSG_WARNING));
    EXPECT_EQ(context->current_nvfp, nvfp);
    // Emptying the slot turns the target off but does not unbind the program in GL. That is why
    // freeing it afterwards still has to bind 0 before the name is deleted.
    EXPECT_EQ(switches_of([&] { context->gfx_fragment_shader(nullptr); }),
              strings{line("glDisable", GL_FRAGMENT_PROGRAM_NV)});
    EXPECT_EQ(calls_of([&] { context->hw_free(nvfp); }),
              (strings{line("glBindProgram", GL_FRAGMENT_PROGRAM_NV, 0u),
                       line("glDeleteProgramsNV", 1, "ptr")}));
    EXPECT_EQ(calls_of([&] { context->hw_free(ffix); }), strings{line("glDeleteLists", 7u, 1)});
    // The driver's remark was logged as a warning, so the list of errors stays empty.
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{});
}

TEST_F(GlProgramTest, ShaderPairBindsBothStagesUntilGivenUp) {
    c_item_t* vp = item("/q/a.vp", "!!ARBvp1.0\nEND\n");
    c_item_t* fp = item("/q/b.fp", "!!ARBfp1.0\nEND\n");
    // A pair is an item whose data names its two shaders.
    c_item_ptr_t pair =
        mm_get_resource(MM_GET_ANONYMOUS | MM_GET_KEEP_REF, string(""), &plain_u::descriptor, 0);
    pair->drop_reference();
    // The kind is set by hand because no file extension makes a pair. gfx_program_use goes by it
    // when it reads the item's data as two shaders, so the kind and the contents must agree.
    pair->hw_kind = GL_ITEM_SHADER_PAIR;
    *static_cast<gl_shader_pair_t*>(pair->alloc_data(sizeof(gl_shader_pair_t))) = {vp, fp};
    pair->unfix_data();

    // Neither shader has been loaded yet; using the pair loads and binds them through the same two
    // slots that separate binds use.
    EXPECT_EQ(switches_of([&] { context->gfx_program_use(pair.get()); }),
              (strings{line("glEnable", GL_VERTEX_PROGRAM_ARB),
                       line("glEnable", GL_FRAGMENT_PROGRAM_ARB)}));
    EXPECT_EQ(context->bound_vertex_shader.get(), vp);
    EXPECT_EQ(context->bound_fragment_shader.get(), fp);
    // Giving up the pair empties both slots, not just the program slot. Otherwise the two targets
    // would stay enabled for whatever is drawn next.
    EXPECT_EQ(switches_of([&] { context->gfx_program_use(nullptr); }),
              (strings{line("glDisable", GL_VERTEX_PROGRAM_ARB),
                       line("glDisable", GL_FRAGMENT_PROGRAM_ARB)}));
    EXPECT_EQ(context->bound_vertex_shader.get(), nullptr);
    EXPECT_EQ(context->bound_fragment_shader.get(), nullptr);

    // Anything else is no program.
    EXPECT_EQ(switches_of([&] { context->gfx_program_use(vp); }), strings{});
    // A lone vertex shader is logged and not stored, so the program slot stays empty and no target
    // is switched.
    EXPECT_EQ(context->bound_program.get(), nullptr);
    EXPECT_TRUE(messages.has("[gl] can't use program (/q/a.vp)", MSG_ERROR));
}

TEST_F(GlProgramTest, ARefusedSourceLogsWhereAndLeavesNoName) {
    // This source is 20 bytes: 11 for the header line, 5 for the bad one and 4 for END, newlines
    // included.
    c_item_t* vp = item("/e/a.vp", "!!ARBvp1.0\nBAD;\nEND\n");
    const int32_t holds = guard_holds();
    // An error left by earlier calls, then the refusal of the source.
    error_script = {GL_INVALID_ENUM, GL_INVALID_VALUE, GL_NO_ERROR, GL_INVALID_OPERATION};
    // The script of four answers is used up in order. The first three go to the reads before
    // glGenPrograms, where GL_NO_ERROR ends them; the fourth, GL_INVALID_OPERATION, answers the
    // read after glProgramString and is taken as the refusal. Without the early reads, an old
    // error would be blamed on this source.
    fake.integers[GL_PROGRAM_ERROR_POSITION_ARB] = 17;
    fake.strings[GL_PROGRAM_ERROR_STRING_ARB] = "line 2: unknown instruction";
    EXPECT_EQ(
        calls_of([&] { context->hw_load(vp); }),
        (strings{
            line("glGetError"), line("glGetError"), line("glGetError"), line("glGenPrograms", 1),
            line("glBindProgram", GL_VERTEX_PROGRAM_ARB, 1u),
            line("glProgramString", GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, 20, "ptr"),
            line("glGetError"), line("glGetIntegerv", GL_PROGRAM_ERROR_POSITION_ARB),
            line("glGetString", GL_PROGRAM_ERROR_STRING_ARB),
            line("glBindProgram", GL_VERTEX_PROGRAM_ARB, 0u), line("glDeletePrograms", 1, "ptr")}));
    // Two old errors were waiting but one message reports them. The position 17 is printed in
    // decimal and in hex, 0x11.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[gl] .vp - error before program uploading",
                       "[gl] failed to hwload /e/a.vp, failed at offset 17 (0x11)",
                       "[gl] - reason : line 2: unknown instruction"}));
    EXPECT_FALSE(vp->flags & C_ITEM_HW_VALID);
    // The name was unbound and deleted, so nothing in GL belongs to the item and the failed load
    // must not keep a hold.
    EXPECT_EQ(guard_holds(), holds);
}

TEST_F(GlProgramTest, GlslSourcesCompileOnceForEveryProgramMadeFromThem) {
    // A ".cg" file serves as the fragment stage here, so both GL_ITEM_GLSL and GL_ITEM_CG items
    // count as sources for a program. The stage comes from the argument's place, not from the
    // file.
    c_item_t* vertex = item("/g/a.glsl", "void main() { gl_Position = gl_Vertex; }");
    c_item_t* fragment = item("/g/b.cg", "void main() { gl_FragColor = vec4(1.0); }");
    c_item_ptr_t first;
    EXPECT_EQ(calls_of([&] { first = context->gfx_program_create(vertex, fragment); }, "glCreate"),
              (strings{line("glCreateShaderObject", GL_VERTEX_SHADER_ARB),
                       line("glCreateShaderObject", GL_FRAGMENT_SHADER_ARB),
                       line("glCreateProgramObject")}));
    first->drop_reference(); // the creation's reference; the pointer keeps one
    ASSERT_TRUE(first->flags & C_ITEM_HW_VALID);
    EXPECT_EQ(first->hw_kind, GL_ITEM_GLSL_PROGRAM);
    // The second program links the same shader objects.
    c_item_ptr_t second;
    // The second program is object 4 and attaches 1 and 2, the shader objects made for the first.
    // The sources own those objects, not the programs.
    EXPECT_EQ(calls_of([&] { second = context->gfx_program_create(vertex, fragment); }, "glAttach"),
              (strings{line("glAttachObject", 4u, 1u), line("glAttachObject", 4u, 2u)}));
    second->drop_reference();
    // Looks at the same run as the check above: calls_of returned only the glAttach lines, but the
    // fake still has all of its calls.
    EXPECT_EQ(fake.named("glCreateShaderObject"), strings{});

    // Sources of other kinds take no part.
    c_item_t* vp = item("/g/c.vp", "");
    // With no usable source there is no item at all and the result is null, unlike a failed
    // compile or link, which returns an item that is not loaded.
    EXPECT_EQ(context->gfx_program_create(vp, nullptr), nullptr);

    // Using a program replaces the separately bound shaders; giving it up stops it.
    context->gfx_vertex_shader(item("/g/d.vp", "!!ARBvp1.0\nEND\n"));
    EXPECT_EQ(calls_of([&] { context->gfx_program_use(first.get()); }),
              (strings{line("glUseProgramObject", 3u), line("glDisable", GL_VERTEX_PROGRAM_ARB)}));
    // The program is put in use first, then the ARB target is turned off and the slot emptied, so
    // the separate shader and the program are not both active afterwards.
    EXPECT_EQ(context->bound_vertex_shader.get(), nullptr);
    // Going from one program to another takes a single call; there is no step through 0 between
    // them.
    EXPECT_EQ(calls_of([&] { context->gfx_program_use(second.get()); }),
              strings{line("glUseProgramObject", 4u)});
    EXPECT_EQ(calls_of([&] { context->gfx_program_use(nullptr); }),
              strings{line("glUseProgramObject", 0u)});

    // Dropping a program deletes its object and the hold its link took.
    const int32_t holds = guard_holds();
    // The context gave up its program just before, so this pointer is the last reference and
    // resetting it destroys the item. Only object 4 is deleted: shader objects 1 and 2 still serve
    // the first program and their sources.
    EXPECT_EQ(calls_of([&] { second.reset(); }), strings{line("glDeleteObject", 4u)});
    EXPECT_EQ(guard_holds(), holds - 2); // the link's hold and the attach's

    // A source that does not compile leaves its item without an object.
    c_item_t* broken = item("/g/e.glsl", "void main() {");
    // From here on compiling fails, and with link_status at -1 a link would be refused as well.
    // Earlier objects are not affected, as their statuses have been read already.
    object_status = 0;
    c_item_ptr_t unlinked = context->gfx_program_create(nullptr, broken);
    unlinked->drop_reference();
    // Both items stay unloaded: the source because it did not compile, the program because it has
    // nothing to link. The log names the file, since the fault lies in the source and not in the
    // anonymous program.
    EXPECT_FALSE(broken->flags & C_ITEM_HW_VALID);
    EXPECT_FALSE(unlinked->flags & C_ITEM_HW_VALID);
    EXPECT_TRUE(messages.has("[gl] glsl error log -- /g/e.glsl", MSG_ERROR));
    EXPECT_EQ(calls_of([&] { context->gfx_program_use(unlinked.get()); }), strings{});
    EXPECT_TRUE(messages.has("[gl] can't use program (anonymous)", MSG_ERROR));
}

// glProgramLocalParameter4fv names a target and a register and writes to whatever program is bound
// there. A record of values already sent is therefore good only while the same program, with its
// registers untouched, stays bound. The events below are ways in which that stops being true.
TEST_F(GlProgramTest, LocalParametersAreSentAgainWhenTheProgramMayHoldOthers) {
    c_item_t* a = item("/p/a.vp", "!!ARBvp1.0\n#var float4 p : c[2]\nEND\n");
    c_item_t* b = item("/p/b.vp", "!!ARBvp1.0\n#var float4 p : c[2]\nEND\n");
    const float value[4] = {1, 2, 3, 4};
    const auto set = [&](c_item_t* program) {
        context->gfx_uniform(program, shader::PARAM_FLOAT4, 0, value);
    };
    // Exactly one send is expected after an event. Both programs use the same register and value,
    // so a record that ignored which program was bound would wrongly skip it.
    const strings sent = {line("glProgramLocalParameter4fv", GL_VERTEX_PROGRAM_ARB, 2u, "1,2,3,4")};
    const struct {
        const char* event;
        std::function<void()> run;
    } events[] = {
        {"another program bound and set",
         [&] {
             context->gfx_vertex_shader(b);
             set(b);
         }},
        {"a program set while another is bound", [&] { set(b); }},
        // The program is made anew under the same GL name: its registers start at zero.
        {"program reloaded",
         [&] {
             // b is bound first so that binding a afterwards is a real change; binding the item
             // already in the slot makes no calls. Putting next_handle back then gives the new
             // program the old name, so a check that compared names alone would miss the reload.
             const uintptr_t name = a->hw_object;
             context->gfx_vertex_shader(b);
             context->hw_free(a);
             next_handle = GLuint(name);
             context->gfx_vertex_shader(a);
             // Makes sure the reload really got the old name. A failed assertion here returns from
             // the lambda alone, and the loop goes on.
             ASSERT_EQ(a->hw_object, name);
         }},
        {"state forgotten", [&] { context->forget_applied_state(); }},
        {"context state reset", [&] { context->reset_state(); }},
        {"context initialised", [&] { context->init_state(); }},
    };
    for (const auto& e : events) {
        // Binding and setting a first gives every event the same start, with the value in the
        // register and on record. The set that follows must then send nothing, or the check after
        // the event would prove nothing.
        context->gfx_vertex_shader(a);
        set(a);
        // The same value to the same register of the bound program: not sent again.
        ASSERT_EQ(calls_of([&] { set(a); }, "glProgramLocal"), strings{}) << e.event;
        e.run();
        // Some events leave b bound or the slot empty, so a has to be bound again before its
        // register can be compared. The bind alone must not make the old record valid again.
        context->gfx_vertex_shader(a);
        EXPECT_EQ(calls_of([&] { set(a); }, "glProgramLocal"), sent) << e.event;
    }
    // Another value is sent.
    const float other[4] = {1, 2, 3, 5};
    // The loop has just sent 1,2,3,4 to a, which is still bound. One changed component is enough
    // to send the whole register again.
    EXPECT_EQ(calls_of([&] { context->gfx_uniform(a, shader::PARAM_FLOAT4, 0, other); },
                       "glProgramLocal"),
              strings{line("glProgramLocalParameter4fv", GL_VERTEX_PROGRAM_ARB, 2u, "1,2,3,5")});
}

} // namespace
} // namespace kelvo
