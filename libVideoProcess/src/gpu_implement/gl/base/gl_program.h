#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <epoxy/gl.h>

#include "gpu_implement/gl/base/program_base.h"

namespace qel::video {

// The shared vertex shader: positions pass through, "mTrans" transforms the
// texture coordinates.
extern const char* const kSharedVertexShader;

enum class UniformKind : uint8_t { kInt, kFloat, kVec2, kVec3, kVec4, kMat3, kMat4, kSampler };

// One uniform a program declares: its name in the shader, its kind, for an
// array the number of elements, and whether only some forms of the source
// (defines) use it.
struct UniformSpec {
    const char* name;
    UniformKind kind;
    int count = 1;
    bool someForms = false;
};
inline constexpr bool kSomeForms = true;

// The uniforms of a program in the order of its enum of indices.
using UniformTable = std::vector<UniformSpec>;
// The parts one after the other: a base program's uniforms, then its own.
UniformTable joinTables(std::initializer_list<std::span<const UniformSpec>> parts);

// The uniform of the shared vertex shader, in the tables of the programs built
// on it; draws set it from `mTrans`.
inline constexpr UniformSpec kTransformUniform{"mTrans", UniformKind::kMat4};

// A table name the linked program lacks.
struct UniformMiss {
    enum class Reason : uint8_t { kOptimisedOut, kMisspelt, kWrongKind };
    const char* name;
    Reason reason;
};

// A full-frame quad program. Concrete programs declare their uniforms once, as
// a table, and set them by index; the values live here and reach GL at the
// draw, through locations resolved once after linking. Needs the GL context
// current for the build and the draws; the setters touch no GL state.
class GLProgram : public ProgramBase {
public:
    // A program whose uniforms the table lists. Each table name the linked
    // program lacks is logged once, as optimised out (declared in the source
    // but unused) or misspelt (not in the source at all); with `expectUnused`
    // only misspelt ones are, for a leaner form that drops uses on purpose;
    // a name marked for some forms only is never logged as optimised out.
    GLProgram(const char* vertexSource, const char* fragmentSource, std::span<const UniformSpec> table = {},
              bool expectUnused = false);
    ~GLProgram() override;

    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;

    // Index setters: each writes the value and marks it for the next draw.
    // Arrays take up to their length; a setter of the wrong kind logs once
    // and leaves the value.
    void setInt(int index, int v);
    void setFloat(int index, float v);
    void setVec2(int index, float v0, float v1);
    void setVec3(int index, float v0, float v1, float v2);
    void setVec4(int index, float v0, float v1, float v2, float v3);
    void setInts(int index, const int* values, int count);
    void setFloats(int index, const float* values, int count);
    // One element of an array: as many floats as the kind has.
    void setElement(int index, int element, const float* values);
    // Column order; a transposed one is turned on the way in.
    void setMat3(int index, const float* m, bool transpose = false);
    void setMat4(int index, const float* m, bool transpose = false);
    // Binds the texture to the sampler's unit (units are handed out 0, 1, 2
    // ... in first-use order) and sets the sampler to it; no texture, nothing.
    void setTexture(int index, TextureBase* texture);

    // The same by name: a thin lookup into the table that logs once each name
    // the table lacks.
    void setUniform1i(const char* name, int v);
    void setUniform1f(const char* name, float v);
    void setUniform2f(const char* name, float v0, float v1);
    void setUniform3f(const char* name, float v0, float v1, float v2);
    void setUniform4f(const char* name, float v0, float v1, float v2, float v3);
    // One to four floats; other counts are ignored.
    void setUniformVec(const char* name, const float* values, int count);
    void setUniformMatrix4fv(const char* name, const float* m, bool transpose);
    void SetUniformTexture(const char* name, TextureBase* texture) override;

    void setBlendFunc(std::pair<int, int> func) override;
    void setTransform(const float* m16) override;
    void draw() override;
    void setVertexAttributes() override;

    // The texture unit a sampler name was given, or -1.
    int textureUnit(const std::string& name) const;

    const UniformTable& uniformTable() const { return table_; }
    // The table index of a name, or -1.
    int uniformIndex(std::string_view name) const;
    // The value set last (0 until set): the first component of a float
    // uniform, an int or sampler as a float.
    float uniformValue(int index) const;
    // The table names this linked program lacks, found after linking.
    const std::vector<UniformMiss>& uniformMisses() const { return misses_; }

    float positions[8] = {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f};
    float texCoords[8] = {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f};
    bool clearBeforeDraw = true;
    std::pair<int, int> blend = {GL_ONE, GL_ZERO};
    float mTrans[16] = {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f};
    GLuint program = 0;
    GLuint vao = 0;
    std::map<std::string, GLuint> vbos;

    // One buffer per attribute name, re-uploaded on every call.
    void setVetextAttribPointer(const char* attribName, const float* data, int count);
    // Interleaved positions and texture coordinates in one buffer.
    void setVetextAttribPointer(const char* posName, const char* texName, const float* data, int posComponents,
                                int texComponents, int count);

    // Makes the program current and uploads the values `values` changed
    // since this program last drew them: `values` is this program or the one
    // whose table it was built from.
    void applyUniforms(const GLProgram& values);
    void applyUniforms() { applyUniforms(*this); }
    // The clear, blending, uniforms, quad and draw, with the values of `values`.
    void drawQuad(GLProgram& values);

protected:
    // The quad's positions and texture coordinates under these attribute
    // names, uploaded only when they changed since the last upload.
    void uploadQuad(const char* posName, const char* texName);

private:
    struct Slot {
        size_t offset = 0;    // into floats_ or ints_
        uint64_t serial = 0;  // of the last change; never wraps
    };
    // Where one linked program takes each table entry.
    struct Binding {
        GLint location = -1;
        GLint elements = 0;
        uint64_t uploaded = 0;
    };

    GLuint bufferFor(const std::string& key, const float* data, int count);
    void resolve(const char* vertexSource, const char* fragmentSource, bool expectUnused);
    // The entry, or null (logged once) when the index is outside the table or
    // its kind is not of ints (samplers) or floats as asked, or not `kind`.
    const UniformSpec* specFor(int index, bool ints, const UniformKind* kind) const;
    // The slot's values, or null (logged once) when the index or kind is wrong.
    float* floatsFor(int index, UniformKind kind);
    int* intsFor(int index);
    void touched(int index) { slots_[static_cast<size_t>(index)].serial = ++serial_; }
    // The texture unit of a sampler name, handed out at its first use.
    int unitFor(const char* name);

    UniformTable table_;
    std::vector<Slot> slots_;
    std::vector<float> floats_;
    std::vector<int> ints_;
    uint64_t serial_ = 0;
    std::vector<Binding> bindings_;
    std::vector<UniformMiss> misses_;
    int transform_ = -1;
    bool quadUploaded_ = false;
    float uploadedQuad_[16] = {};
};

}  // namespace qel::video
