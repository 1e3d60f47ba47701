/*
 * Wraps a linked GL program whose uniforms are described by a table. Setters write to a shadow
 * copy in memory and mark the entries that changed; a draw then uploads the marked ones that the
 * linked program uses. The index of a table entry links its description, its shadow slot and its
 * GL location. Drawing also applies the transform, the clear, the blend state and a four-vertex
 * quad whose buffers are reused while its data stays the same. Construction, drawing and
 * destruction need the GL context current.
 */
#include "gpu_implement/gl/base/gl_program.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>

#include "embedded/vp_shaders.h"
#include "foundation/engine_logger.h"
#include "gpu_implement/gl/base/shader_util.h"

namespace qel::video {
namespace {

// Includes the terminating zero. GL cuts a longer uniform name to 127 characters, and it would
// then match no table entry.
constexpr GLsizei kMaxNameLength = 128;

// How many floats or ints one array element takes in the shadow; ints, floats and samplers take
// one.
int components(UniformKind kind) {
    switch (kind) {
        case UniformKind::kVec2:
            return 2;
        case UniformKind::kVec3:
            return 3;
        case UniformKind::kVec4:
            return 4;
        case UniformKind::kMat3:
            return 9;
        case UniformKind::kMat4:
            return 16;
        default:
            return 1;
    }
}

// Picks between the two shadow arrays. A sampler counts as an int because its value is the number
// of a texture unit.
bool isIntKind(UniformKind kind) { return kind == UniformKind::kInt || kind == UniformKind::kSampler; }

// GL gives each sampler dimension its own type, while the table has one sampler kind that accepts
// 2D and 3D.
bool kindMatches(UniformKind kind, GLenum type) {
    switch (kind) {
        case UniformKind::kInt:
            return type == GL_INT;
        case UniformKind::kFloat:
            return type == GL_FLOAT;
        case UniformKind::kVec2:
            return type == GL_FLOAT_VEC2;
        case UniformKind::kVec3:
            return type == GL_FLOAT_VEC3;
        case UniformKind::kVec4:
            return type == GL_FLOAT_VEC4;
        case UniformKind::kMat3:
            return type == GL_FLOAT_MAT3;
        case UniformKind::kMat4:
            return type == GL_FLOAT_MAT4;
        case UniformKind::kSampler:
            return type == GL_SAMPLER_2D || type == GL_SAMPLER_3D;
    }
    return false;
}

// Whether `name` appears in `source` as a whole identifier.
bool mentions(const char* source, std::string_view name) {
    if (source == nullptr || name.empty()) return false;
    const std::string_view text(source);
    auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    // A hit inside a longer identifier must not end the search. Looking for "uTex" in "uTexSize;
    // uTex", the hit at 0 is followed by a letter and rejected, and the one at 10 counts.
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        if ((at == 0 || !identifier(text[at - 1])) && (end == text.size() || !identifier(text[end]))) return true;
    }
    return false;
}

// Each distinct line once per process: programs are rebuilt with every effect.
void warnOnce(const std::string& line) {
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Inserting fails for a line that was already logged. The lock covers only the set, so the
        // logger runs outside it.
        if (!said.insert(line).second) return;
    }
    VE_LOGW("%s", line.c_str());
}

// Swaps rows and columns of an n x n matrix; with n = 3, m[1] lands in out[3]. The two arrays must
// not overlap.
void transposed(const float* m, int n, float* out) {
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < n; ++r) out[c * n + r] = m[r * n + c];
    }
}

}  // namespace

const char* const kSharedVertexShader = vp_shader_shared_vert_begin;

// Keeps the order of the parts, so indices run on: after a part of 3 entries, the next part starts
// at index 3.
UniformTable joinTables(std::initializer_list<std::span<const UniformSpec>> parts) {
    UniformTable table;
    for (const auto& part : parts) table.insert(table.end(), part.begin(), part.end());
    return table;
}

// The shadow is laid out even when the program failed to build, so the setters still work on it
// and only the uploads are skipped.
GLProgram::GLProgram(const char* vertexSource, const char* fragmentSource, std::span<const UniformSpec> table,
                     bool expectUnused)
    : program(ShaderUtil::createProgram(vertexSource, fragmentSource)), table_(table.begin(), table.end()) {
    size_t floats = 0;
    size_t ints = 0;
    slots_.resize(table_.size());
    for (size_t i = 0; i < table_.size(); ++i) {
        const UniformSpec& spec = table_[i];
        // A count of 0 is treated as a single value, here and in the setters that clamp to the
        // table.
        const auto size = static_cast<size_t>(components(spec.kind) * std::max(spec.count, 1));
        size_t& next = isIntKind(spec.kind) ? ints : floats;
        // Offsets run separately for floats and ints. A float, a vec4, a sampler and a mat3 get
        // float offsets 0, 1 and 5 and int offset 0, for 14 floats and 1 int.
        slots_[i].offset = next;
        next += size;
        if (spec.kind == UniformKind::kMat4 && std::strcmp(spec.name, kTransformUniform.name) == 0) {
            transform_ = static_cast<int>(i);
        }
    }
    // Zero is also what GL gives a uniform after linking, so an entry that is never set agrees
    // with the program.
    floats_.assign(floats, 0.0f);
    ints_.assign(ints, 0);
    resolve(vertexSource, fragmentSource, expectUnused);
    // The shadow starts at the transform's identity, as a draw would set it.
    if (transform_ >= 0) setMat4(transform_, mTrans);
}

GLProgram::~GLProgram() {
    if (program != 0) glDeleteProgram(program);
    for (auto& entry : vbos) glDeleteBuffers(1, &entry.second);
    if (vao != 0) glDeleteVertexArrays(1, &vao);
}

// Matches the table against the uniforms GL reports as active. An entry that is absent or of
// another type is recorded as a miss and gets no location, so it is never uploaded.
void GLProgram::resolve(const char* vertexSource, const char* fragmentSource, bool expectUnused) {
    bindings_.assign(table_.size(), Binding{});
    if (program == 0) return;
    struct Active {
        GLenum type;
        GLint size;
    };
    std::map<std::string, Active, std::less<>> active;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    std::array<char, kMaxNameLength> name{};
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), kMaxNameLength, &length, &size, &type, name.data());
        std::string_view n(name.data(), static_cast<size_t>(length));
        // GL reports an array as "name[0]", while the table holds the bare name.
        if (n.ends_with("[0]")) n.remove_suffix(3);
        active.emplace(std::string(n), Active{type, size});
    }
    for (size_t i = 0; i < table_.size(); ++i) {
        const UniformSpec& spec = table_[i];
        const auto found = active.find(std::string_view(spec.name));
        std::string problem;
        if (found == active.end()) {
            // GL lists only the uniforms that survive linking, so the source text is what tells an
            // unused uniform from a wrong name.
            const bool declared = mentions(vertexSource, spec.name) || mentions(fragmentSource, spec.name);
            misses_.push_back(
                {spec.name, declared ? UniformMiss::Reason::kOptimisedOut : UniformMiss::Reason::kMisspelt});
            // The expectUnused argument and the entry's someForms flag silence only the warning;
            // the miss is recorded either way.
            if (!declared) {
                problem = "is misspelt: no shader of the program declares it";
            } else if (!expectUnused && !spec.someForms) {
                problem = "is optimised out: declared in the shader but unused";
            }
        } else if (!kindMatches(spec.kind, found->second.type)) {
            misses_.push_back({spec.name, UniformMiss::Reason::kWrongKind});
            problem = "has another type in the shader than in the table";
        } else {
            bindings_[i].location = glGetUniformLocation(program, spec.name);
            // The smaller count wins: with 8 elements in the table and 4 active in the shader, 4
            // are uploaded. This neither reads past the slot nor writes past the uniform.
            bindings_[i].elements = std::min(found->second.size, std::max(spec.count, 1));
        }
        if (!problem.empty()) warnOnce(std::string("[GL] uniform \"") + spec.name + "\" " + problem);
    }
}

// The index is the position in the table, so a caller that sets a uniform often can look it up
// once. The first of two equal names wins.
int GLProgram::uniformIndex(std::string_view name) const {
    for (size_t i = 0; i < table_.size(); ++i) {
        if (name == table_[i].name) return static_cast<int>(i);
    }
    return -1;
}

// The common gate of the setters: it refuses an index outside the table, an entry of the other
// shadow array and, when kind is given, any other kind.
const UniformSpec* GLProgram::specFor(int index, bool ints, const UniformKind* kind) const {
    if (index < 0 || static_cast<size_t>(index) >= table_.size()) {
        warnOnce("[GL] uniform index " + std::to_string(index) + " is outside the program's table");
        return nullptr;
    }
    const UniformSpec& spec = table_[static_cast<size_t>(index)];
    if (isIntKind(spec.kind) != ints || (kind != nullptr && spec.kind != *kind)) {
        warnOnce(std::string("[GL] uniform \"") + spec.name + "\" set as another type than its table's");
        return nullptr;
    }
    return &spec;
}

float* GLProgram::floatsFor(int index, UniformKind kind) {
    if (specFor(index, false, &kind) == nullptr) return nullptr;
    return floats_.data() + slots_[static_cast<size_t>(index)].offset;
}

int* GLProgram::intsFor(int index) {
    if (specFor(index, true, nullptr) == nullptr) return nullptr;
    return ints_.data() + slots_[static_cast<size_t>(index)].offset;
}

void GLProgram::setInts(int index, const int* values, int count) {
    int* slot = intsFor(index);
    if (slot == nullptr || values == nullptr || count <= 0) return;
    // Extra values are dropped; with fewer values than elements, the rest of the slot keeps its
    // old contents.
    const auto n = static_cast<size_t>(std::min(count, std::max(table_[static_cast<size_t>(index)].count, 1)));
    // An equal value returns before touched, so the next draw has nothing new to upload for it.
    if (std::equal(values, values + n, slot)) return;
    std::copy(values, values + n, slot);
    touched(index);
}

void GLProgram::setInt(int index, int v) { setInts(index, &v, 1); }

// Here count is in floats, not elements: a vec3 entry with 4 elements takes up to 12. Any float
// kind is accepted, so the typed setters check the exact kind first.
void GLProgram::setFloats(int index, const float* values, int count) {
    const UniformSpec* spec = specFor(index, false, nullptr);
    if (spec == nullptr || values == nullptr || count <= 0) return;
    float* slot = floats_.data() + slots_[static_cast<size_t>(index)].offset;
    const auto n = static_cast<size_t>(std::min(count, components(spec->kind) * std::max(spec->count, 1)));
    // A bit-wise compare: a NaN set again is no change, -0 after 0 is one.
    if (std::memcmp(values, slot, n * sizeof(float)) == 0) return;
    std::copy(values, values + n, slot);
    touched(index);
}

void GLProgram::setElement(int index, int element, const float* values) {
    const UniformSpec* spec = specFor(index, false, nullptr);
    if (spec == nullptr || values == nullptr || element < 0 || element >= spec->count) return;
    const int n = components(spec->kind);
    // Elements are packed without padding: element 2 of a vec4 array starts 8 floats into the
    // slot.
    float* slot = floats_.data() + slots_[static_cast<size_t>(index)].offset + static_cast<size_t>(element * n);
    if (std::memcmp(values, slot, static_cast<size_t>(n) * sizeof(float)) == 0) return;
    std::copy(values, values + n, slot);
    touched(index);
}

// The call to floatsFor serves only as the check of the exact kind. Without it, setFloats would
// let a vec2 overwrite the first half of a vec4.
void GLProgram::setFloat(int index, float v) {
    if (floatsFor(index, UniformKind::kFloat) != nullptr) setFloats(index, &v, 1);
}

void GLProgram::setVec2(int index, float v0, float v1) {
    const float v[2] = {v0, v1};
    if (floatsFor(index, UniformKind::kVec2) != nullptr) setFloats(index, v, 2);
}

void GLProgram::setVec3(int index, float v0, float v1, float v2) {
    const float v[3] = {v0, v1, v2};
    if (floatsFor(index, UniformKind::kVec3) != nullptr) setFloats(index, v, 3);
}

void GLProgram::setVec4(int index, float v0, float v1, float v2, float v3) {
    const float v[4] = {v0, v1, v2, v3};
    if (floatsFor(index, UniformKind::kVec4) != nullptr) setFloats(index, v, 4);
}

// Matrices are stored by columns, as GL reads them, so a caller with a row-ordered matrix passes
// transpose as true. On an array entry this sets the first element.
void GLProgram::setMat3(int index, const float* m, bool transpose) {
    if (m == nullptr || floatsFor(index, UniformKind::kMat3) == nullptr) return;
    float t[9];
    if (transpose) transposed(m, 3, t);
    setFloats(index, transpose ? t : m, 9);
}

void GLProgram::setMat4(int index, const float* m, bool transpose) {
    if (m == nullptr || floatsFor(index, UniformKind::kMat4) == nullptr) return;
    float t[16];
    if (transpose) transposed(m, 4, t);
    setFloats(index, transpose ? t : m, 16);
}

// The texture is bound to its unit at once, while the sampler's number waits in the shadow for the
// next draw. A null texture leaves the earlier binding in place.
void GLProgram::setTexture(int index, TextureBase* texture) {
    if (texture == nullptr || intsFor(index) == nullptr) return;
    const int unit = unitFor(table_[static_cast<size_t>(index)].name);
    texture->bind(unit);
    setInt(index, unit);
}

int GLProgram::unitFor(const char* name) {
    auto it = textureUnits.find(name);
    // Units are given out in the order names first appear: the first gets 0, the second 1. A name
    // keeps its unit for the life of the program.
    if (it == textureUnits.end()) it = textureUnits.emplace(name, static_cast<int>(textureUnits.size())).first;
    return it->second;
}

// Returns just the first component of the first element, and 0 for an index outside the table.
float GLProgram::uniformValue(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= table_.size()) return 0.0f;
    const size_t offset = slots_[static_cast<size_t>(index)].offset;
    return isIntKind(table_[static_cast<size_t>(index)].kind) ? static_cast<float>(ints_[offset]) : floats_[offset];
}

namespace {

// The index of a name for a by-name setter, logging a name the table lacks.
int lookUp(const GLProgram& program, const char* name) {
    if (name == nullptr) return -1;
    const int index = program.uniformIndex(name);
    if (index < 0) warnOnce(std::string("[GL] uniform \"") + name + "\" is not in the program's table");
    return index;
}

}  // namespace

// The setters by name search the table on each call and then follow the same path as those by
// index; an unknown name is logged once and otherwise ignored.
void GLProgram::setUniform1i(const char* name, int v) {
    const int index = lookUp(*this, name);
    if (index >= 0) setInt(index, v);
}

void GLProgram::setUniform1f(const char* name, float v) {
    const int index = lookUp(*this, name);
    if (index >= 0) setFloat(index, v);
}

void GLProgram::setUniform2f(const char* name, float v0, float v1) {
    const int index = lookUp(*this, name);
    if (index >= 0) setVec2(index, v0, v1);
}

void GLProgram::setUniform3f(const char* name, float v0, float v1, float v2) {
    const int index = lookUp(*this, name);
    if (index >= 0) setVec3(index, v0, v1, v2);
}

void GLProgram::setUniform4f(const char* name, float v0, float v1, float v2, float v3) {
    const int index = lookUp(*this, name);
    if (index >= 0) setVec4(index, v0, v1, v2, v3);
}

// The count must match the kind of the entry, since it selects the typed setter; a count outside 1
// to 4 does nothing.
void GLProgram::setUniformVec(const char* name, const float* values, int count) {
    if (values == nullptr) return;
    switch (count) {
        case 1:
            setUniform1f(name, values[0]);
            break;
        case 2:
            setUniform2f(name, values[0], values[1]);
            break;
        case 3:
            setUniform3f(name, values[0], values[1], values[2]);
            break;
        case 4:
            setUniform4f(name, values[0], values[1], values[2], values[3]);
            break;
        default:
            break;
    }
}

void GLProgram::setUniformMatrix4fv(const char* name, const float* m, bool transpose) {
    const int index = lookUp(*this, name);
    if (index >= 0) setMat4(index, m, transpose);
}

void GLProgram::SetUniformTexture(const char* name, TextureBase* texture) {
    if (texture == nullptr || name == nullptr) return;
    const int index = lookUp(*this, name);
    if (index >= 0) {
        setTexture(index, texture);
        return;
    }
    // A name outside the table still takes its unit, so the others keep theirs.
    texture->bind(unitFor(name));
}

// Looks without assigning: a name that has had no texture yet gives -1.
int GLProgram::textureUnit(const std::string& name) const {
    const auto it = textureUnits.find(name);
    return it != textureUnits.end() ? it->second : -1;
}

void GLProgram::setBlendFunc(std::pair<int, int> func) { blend = func; }

// Stores the matrix only; drawQuad copies it into the transform uniform. A value set on that
// uniform directly is therefore replaced at the next draw.
void GLProgram::setTransform(const float* m16) {
    if (m16 != nullptr) std::memcpy(mTrans, m16, sizeof(mTrans));
}

// Uploads the shadow of values into this GL program, which lets one program draw with the settings
// of another. Only the table sizes are compared, so both tables must list the same entries in the
// same order.
void GLProgram::applyUniforms(const GLProgram& values) {
    glUseProgram(program);
    if (program == 0 || values.table_.size() != table_.size()) return;
    for (size_t i = 0; i < table_.size(); ++i) {
        Binding& b = bindings_[i];
        const Slot& slot = values.slots_[i];
        // A GL program keeps its uniform values between draws, so an entry whose serial was
        // already uploaded can be skipped.
        if (b.location < 0 || b.uploaded == slot.serial) continue;
        b.uploaded = slot.serial;
        const GLint at = b.location;
        const GLsizei n = b.elements;
        if (isIntKind(table_[i].kind)) {
            glUniform1iv(at, n, values.ints_.data() + slot.offset);
            continue;
        }
        const float* f = values.floats_.data() + slot.offset;
        switch (table_[i].kind) {
            case UniformKind::kFloat:
                glUniform1fv(at, n, f);
                break;
            case UniformKind::kVec2:
                glUniform2fv(at, n, f);
                break;
            case UniformKind::kVec3:
                glUniform3fv(at, n, f);
                break;
            case UniformKind::kVec4:
                glUniform4fv(at, n, f);
                break;
            case UniformKind::kMat3:
                // No transposing here, because the setters have already stored the matrix by
                // columns.
                glUniformMatrix3fv(at, n, GL_FALSE, f);
                break;
            case UniformKind::kMat4:
                glUniformMatrix4fv(at, n, GL_FALSE, f);
                break;
            default:
                break;
        }
    }
}

// The transform goes into the shadow first so that applyUniforms uploads it in the same draw.
// Blend function and clearing come from this program, uniform values from the argument.
void GLProgram::drawQuad(GLProgram& values) {
    if (values.transform_ >= 0) values.setMat4(values.transform_, values.mTrans);
    applyUniforms(values);
    if (clearBeforeDraw) {
        // Clears to transparent black. A clear ignores the viewport, so it wipes the whole bound
        // framebuffer unless a scissor is set.
        glClearColor(0.f, 0.f, 0.f, 0.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // A source factor of one and a destination factor of zero just replace the old pixel, which is
    // what drawing without blending does.
    if (blend.first == GL_ONE && blend.second == GL_ZERO) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(static_cast<GLenum>(blend.first), static_cast<GLenum>(blend.second));
    }
    setVertexAttributes();
    // Four vertices as a strip make two triangles sharing an edge, which is the quad.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Unbound so that later vertex calls made elsewhere cannot alter this program's array.
    glBindVertexArray(0);
}

void GLProgram::draw() { drawQuad(*this); }

void GLProgram::setVertexAttributes() { uploadQuad("aPosition", "aTextureCoord"); }

// Positions and texture coordinates take 8 floats each, x and y for four vertices, and are
// compared as one block with the last upload.
void GLProgram::uploadQuad(const char* posName, const char* texName) {
    float quad[16];
    std::memcpy(quad, positions, sizeof(positions));
    std::memcpy(quad + 8, texCoords, sizeof(texCoords));
    // The vertex array object remembers buffers and attribute pointers, so binding it is enough
    // while the quad is unchanged.
    if (quadUploaded_ && vao != 0 && std::memcmp(quad, uploadedQuad_, sizeof(quad)) == 0) {
        glBindVertexArray(vao);
        return;
    }
    setVetextAttribPointer(posName, positions, 8);
    setVetextAttribPointer(texName, texCoords, 8);
    std::memcpy(uploadedQuad_, quad, sizeof(quad));
    quadUploaded_ = true;
}

// Leaves both the vertex array and the buffer bound, which the callers rely on:
// glVertexAttribPointer records the buffer bound at that moment. The count is in floats, so 8 of
// them make 32 bytes.
GLuint GLProgram::bufferFor(const std::string& key, const float* data, int count) {
    if (vao == 0) glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    auto it = vbos.find(key);
    if (it == vbos.end()) {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        it = vbos.emplace(key, buffer).first;
    }
    glBindBuffer(GL_ARRAY_BUFFER, it->second);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 4, data, GL_STATIC_DRAW);
    return it->second;
}

void GLProgram::setVetextAttribPointer(const char* attribName, const float* data, int count) {
    if (attribName == nullptr || data == nullptr || count < 0) return;
    bufferFor(attribName, data, count);
    glUseProgram(program);
    if (program == 0) return;
    const GLint location = glGetAttribLocation(program, attribName);
    // An attribute the linked shader does not use has no location; its buffer is filled but no
    // pointer is set.
    if (location < 0) return;
    // Two floats per vertex with a stride of 8 bytes, so a count of 8 describes four vertices.
    glVertexAttribPointer(static_cast<GLuint>(location), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(location));
}

// The interleaved form: one buffer, keyed by both names joined, holds position and texture
// coordinate of each vertex side by side. The count covers all floats of both.
void GLProgram::setVetextAttribPointer(const char* posName, const char* texName, const float* data, int posComponents,
                                       int texComponents, int count) {
    if (posName == nullptr || texName == nullptr || data == nullptr || count < 0) return;
    bufferFor(std::string(posName) + texName, data, count);
    glUseProgram(program);
    if (program == 0) return;
    const GLint posLocation = glGetAttribLocation(program, posName);
    const GLint texLocation = glGetAttribLocation(program, texName);
    if (posLocation < 0 || texLocation < 0) return;
    // With 2 position and 2 texture components the stride is 16 bytes and the texture coordinates
    // start at byte 8.
    const GLsizei stride = (posComponents + texComponents) * 4;
    glVertexAttribPointer(static_cast<GLuint>(posLocation), posComponents, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(posLocation));
    glVertexAttribPointer(static_cast<GLuint>(texLocation), texComponents, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(posComponents) * 4));
    glEnableVertexAttribArray(static_cast<GLuint>(texLocation));
}

}  // namespace qel::video
