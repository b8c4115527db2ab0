/*
 * Generates small viewer files in memory and picks one by the ending of the requested path. The
 * model starts as boxes made of flat faces, which are flattened into vertex arrays, packed into
 * one binary buffer with JSON records describing each slice, and joined with the scene description
 * into a GLB. Indexes tie the parts together: the builder returns accessor numbers, and the scene
 * refers to those and to nodes by position, so reordering a list means renumbering its users. The
 * pictures are computed pixel by pixel from formulas, so repeated calls draw the same image.
 */
#include "viewer_standins.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "png_writer.hpp"

namespace thevorn_fakes {
namespace {

using Json = nlohmann::json;
using Vec3 = std::array<float, 3>;

// One flat side of a box. Corners are not shared between faces, so each face keeps its own normal
// and hard edges; all four follow the same joint.
struct Face {
    Vec3 normal;
    std::array<Vec3, 4> corners;
    std::uint16_t joint;
};

// Expects lo below hi on each axis. The corners run counter-clockwise seen from outside, which
// glTF takes as the front; swapping two of them would turn that side inwards.
std::vector<Face> box(Vec3 lo, Vec3 hi, std::uint16_t joint) {
    const auto [x0, y0, z0] = lo;
    const auto [x1, y1, z1] = hi;
    return {
        {{1, 0, 0}, {{{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}}, joint},
        {{-1, 0, 0}, {{{x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}}}, joint},
        {{0, 1, 0}, {{{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}}}, joint},
        {{0, -1, 0}, {{{x0, y0, z1}, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}}}, joint},
        {{0, 0, 1}, {{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}}, joint},
        {{0, 0, -1}, {{{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}}, joint},
    };
}

// Parallel arrays: a vertex takes 3 numbers in pos and nor, 2 in uv and 4 in joints and weights.
// idx holds 6 entries per face.
struct MeshData {
    std::vector<float> pos, nor, uv, weights;
    std::vector<std::uint16_t> joints, idx;
};

MeshData mesh_data(const std::vector<Face>& faces, Vec3 offset = {0, 0, 0}) {
    MeshData m;
    for (const auto& face : faces) {
        // Indexes are 16 bits wide, which is ample here: the eight body boxes give 8 * 6 * 4 = 192
        // vertices. A mesh beyond 65536 vertices would wrap.
        const auto base = static_cast<std::uint16_t>(m.pos.size() / 3);
        for (const auto& [x, y, z] : face.corners) {
            m.pos.insert(m.pos.end(), {x - offset[0], y - offset[1], z - offset[2]});
            m.nor.insert(m.nor.end(), face.normal.begin(), face.normal.end());
            // Uses the position before the offset, so moving a mesh to its node's origin leaves
            // its texture in place. x from -420 to 300 maps to 0 to 1. The share of z separates
            // points at equal height: y 240 with z 60 gives 1 - 264 / 300 = 0.12.
            m.uv.insert(m.uv.end(), {(x + 420.0f) / 720.0f, 1.0f - (y + std::abs(z) * 0.4f) / 300.0f});
            m.joints.insert(m.joints.end(), {face.joint, 0, 0, 0});
            m.weights.insert(m.weights.end(), {1, 0, 0, 0});
        }
        // Splits the quad along the diagonal from corner 0 to corner 2. The second face, with base
        // 4, gives 4, 5, 6 and 4, 6, 7.
        m.idx.insert(m.idx.end(), {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2), base,
                                   static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 3)});
    }
    return m;
}

class GlbBuilder {
public:
    // Appends the values to the buffer and returns the index of their accessor. count is in
    // elements, not numbers: three matrices are 48 floats but count 3. component_type has to match
    // T, since the bytes are copied as they are.
    template <class T>
    int add(const std::vector<T>& values, int component_type, const char* type, std::size_t count, int target = 0,
            bool minmax = false) {
        const auto offset = bin_.size();
        const auto bytes = values.size() * sizeof(T);
        bin_.resize(offset + bytes);
        std::memcpy(bin_.data() + offset, values.data(), bytes);
        // Keeps the next slice aligned to 4 bytes: 6 bytes of data grow to 8, while byteLength
        // still says 6.
        bin_.resize((bin_.size() + 3) / 4 * 4, '\0');
        Json view{{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}};
        if (target != 0) view["target"] = target;
        views_.push_back(view);
        Json accessor{{"bufferView", views_.size() - 1}, {"componentType", component_type}, {"count", count}, {"type", type}};
        // Folds the values in groups of three, so this suits VEC3 data only. glTF requires these
        // bounds for positions.
        if (minmax) {
            std::array<float, 3> lo{}, hi{};
            lo.fill(std::numeric_limits<float>::max());
            hi.fill(std::numeric_limits<float>::lowest());
            for (std::size_t i = 0; i < values.size(); ++i) {
                lo[i % 3] = std::min(lo[i % 3], static_cast<float>(values[i]));
                hi[i % 3] = std::max(hi[i % 3], static_cast<float>(values[i]));
            }
            accessor["min"] = lo;
            accessor["max"] = hi;
        }
        accessors_.push_back(accessor);
        return static_cast<int>(accessors_.size() - 1);
    }
    // The reference is good until the next add(), which may move the array's elements.
    Json& accessor(int index) { return accessors_[static_cast<std::size_t>(index)]; }

    Json primitive(const MeshData& m, int material, bool skinned) {
        Json attributes{{"POSITION", add(m.pos, 5126, "VEC3", m.pos.size() / 3, 34962, true)},
                        {"NORMAL", add(m.nor, 5126, "VEC3", m.nor.size() / 3, 34962)},
                        {"TEXCOORD_0", add(m.uv, 5126, "VEC2", m.uv.size() / 2, 34962)}};
        if (skinned) {
            attributes["JOINTS_0"] = add(m.joints, 5123, "VEC4", m.joints.size() / 4, 34962);
            attributes["WEIGHTS_0"] = add(m.weights, 5126, "VEC4", m.weights.size() / 4, 34962);
        }
        return Json{{"attributes", attributes}, {"indices", add(m.idx, 5123, "SCALAR", m.idx.size(), 34963)}, {"material", material}};
    }

    // To be called last, as it writes out the slices and buffer size gathered so far. It replaces
    // these three keys if the given JSON has them.
    std::string finish(Json json) {
        json["accessors"] = accessors_;
        json["bufferViews"] = views_;
        json["buffers"] = Json::array({Json{{"byteLength", bin_.size()}}});
        std::string text = json.dump();
        // GLB chunks end on a 4-byte boundary, and trailing spaces keep the JSON valid: a length
        // of 10 gets 2 spaces, one of 12 none.
        text.append((4 - text.size() % 4) % 4, ' ');
        std::string out;
        // Writes the low byte first, as GLB demands, whatever the byte order of the host.
        const auto u32 = [&out](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        };
        u32(0x46546c67);
        u32(2);
        // The total counts the 12-byte file header and an 8-byte header before each of the two
        // chunks.
        u32(static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + bin_.size()));
        u32(static_cast<std::uint32_t>(text.size()));
        u32(0x4e4f534a);
        out += text;
        u32(static_cast<std::uint32_t>(bin_.size()));
        u32(0x004e4942);
        out += bin_;
        return out;
    }

private:
    std::string bin_;
    Json views_ = Json::array();
    Json accessors_ = Json::array();
};

// The matrix is stored column by column, so the shift sits in the last four numbers.
std::vector<float> translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// A unit quaternion in the order x, y, z, w, built from half the angle: 18 degrees about y gives
// sin 9 = 0.156 and cos 9 = 0.988. An axis other than 'y' means z.
std::array<float, 4> turn(double degrees, char axis) {
    const double h = degrees * 3.14159265358979323846 / 360.0;
    const auto s = static_cast<float>(std::sin(h));
    const auto c = static_cast<float>(std::cos(h));
    return axis == 'y' ? std::array<float, 4>{0, s, 0, c} : std::array<float, 4>{0, 0, s, c};
}

using Rgb = std::array<std::uint8_t, 3>;

}  // namespace

std::string standin_glb() {
    std::vector<Face> body;
    const auto put = [&body](std::vector<Face> faces) { body.insert(body.end(), faces.begin(), faces.end()); };
    // The last argument is a position in the skin's joint list, not a node number: 0 is root, 1
    // tail and 2 head.
    put(box({-150, 120, -60}, {150, 240, 60}, 0));
    put(box({-60, 0, 30}, {0, 120, 60}, 0));
    put(box({-60, 0, -60}, {0, 120, -30}, 0));
    put(box({100, 90, 25}, {130, 130, 45}, 0));
    put(box({100, 90, -45}, {130, 130, -25}, 0));
    put(box({-420, 150, -25}, {-150, 210, 25}, 1));
    put(box({150, 190, -40}, {300, 270, 40}, 2));
    put(box({170, 168, -32}, {300, 190, 32}, 2));
    std::vector<Face> eyes = box({260, 238, 40}, {276, 254, 45}, 0);
    const auto other_eye = box({260, 238, -45}, {276, 254, -40}, 0);
    eyes.insert(eyes.end(), other_eye.begin(), other_eye.end());

    GlbBuilder glb;
    const Json skin_primitive = glb.primitive(mesh_data(body), 0, true);
    // The eyes are not skinned; their node hangs under the head. The head rests at (150, 180 + 20,
    // 0), so subtracting that here lets the node's transform put them back in place.
    const Json eye_primitive = glb.primitive(mesh_data(eyes, {150, 200, 0}), 1, false);
    // Inverse bind matrices, in the order of the skin's joints: each undoes the joint's resting
    // place in the model. The tail rests at (-150, 180, 0), hence (150, -180, 0).
    std::vector<float> matrices = translation(0, -180, 0);
    for (const auto& m : {translation(150, -180, 0), translation(-150, -200, 0)}) matrices.insert(matrices.end(), m.begin(), m.end());
    const int ibm = glb.add(matrices, 5126, "MAT4", 3);
    const int times = glb.add(std::vector<float>{0, 1, 2}, 5126, "SCALAR", 3);
    // The bounds are set by hand because add() computes them for triples; glTF requires them on
    // animation times.
    glb.accessor(times)["min"] = {0};
    glb.accessor(times)["max"] = {2};
    const auto keys = [&glb](double degrees, char axis) {
        std::vector<float> values;
        // Starts and ends in the same pose, so the two-second clip repeats without a jump.
        for (const double d : {-degrees, degrees, -degrees}) {
            const auto q = turn(d, axis);
            values.insert(values.end(), q.begin(), q.end());
        }
        return glb.add(values, 5126, "VEC4", 3);
    };
    const int sway = keys(18, 'y');
    const int nod = keys(8, 'z');
    const auto clip = [times](const char* name, int output, int node) {
        return Json{{"name", name},
                    {"samplers", Json::array({Json{{"input", times}, {"output", output}, {"interpolation", "LINEAR"}}})},
                    {"channels", Json::array({Json{{"sampler", 0}, {"target", Json{{"node", node}, {"path", "rotation"}}}}})}};
    };
    Json json{
        {"asset", Json{{"version", "2.0"}, {"generator", "thevorn-overlay stand-in"}}},
        {"scene", 0},
        {"scenes", Json::array({Json{{"nodes", {0}}}})},
        {"nodes", Json::array({Json{{"name", "Armature"}, {"children", {1, 4}}},
                               Json{{"name", "root"}, {"translation", {0, 180, 0}}, {"children", {2, 3}}},
                               Json{{"name", "tail"}, {"translation", {-150, 0, 0}}},
                               Json{{"name", "head"}, {"translation", {150, 20, 0}}, {"children", {5}}},
                               Json{{"name", "Body"}, {"mesh", 0}, {"skin", 0}},
                               Json{{"name", "Eyes"}, {"mesh", 1}}})},
        {"meshes", Json::array({Json{{"primitives", {skin_primitive}}}, Json{{"primitives", {eye_primitive}}}})},
        {"materials", Json::array({Json{{"name", "M_Skin"}, {"pbrMetallicRoughness", Json{{"baseColorFactor", {0.6, 0.6, 0.6, 1}}}}},
                                   Json{{"name", "M_Eye"}, {"pbrMetallicRoughness", Json{{"baseColorFactor", {1, 1, 0, 1}}}}}})},
        {"skins", Json::array({Json{{"joints", {1, 2, 3}}, {"inverseBindMatrices", ibm}, {"skeleton", 1}}})},
        {"animations", Json::array({clip("Idle", nod, 3), clip("Swim_Idle_Surface", sway, 2)})},
    };
    return glb.finish(std::move(json));
}

std::string standin_pattern_png() {
    // The six key colours the painting recognises.
    constexpr Rgb kBody{0, 255, 241}, kMarkings{255, 0, 255}, kFlank{0, 1, 245}, kUnderbelly{0, 255, 0}, kDisplay{255, 0, 0},
        kDetail{255, 255, 0};
    // The first matching rule wins, so the bands at top and bottom cover the stripes: (0, 100) is
    // a marking since 100 % 48 = 4, but (0, 200) stays underbelly although 200 % 48 = 8.
    return encode_rgb_png(256, 256, [&](std::uint32_t x, std::uint32_t y) {
        if (y > 196) return kUnderbelly;
        if (y < 40) return kDisplay;
        if ((x + y) % 48 < 12) return kMarkings;
        if (y > 150) return kFlank;
        if ((x * 7 + y * 13) % 97 < 5) return kDetail;
        return kBody;
    });
}

std::optional<std::string> viewer_standin(std::string_view path) {
    const auto ends = [path](std::string_view tail) { return path.ends_with(tail); };
    const auto has = [path](std::string_view part) { return path.find(part) != std::string_view::npos; };
    if (ends(".glb")) return standin_glb();
    if (ends("T_DinoSkinDetail_5_N.png")) {
        return encode_rgb_png(64, 64, [](std::uint32_t x, std::uint32_t y) {
            // Red and green stay between 108 and 147, near the middle value that means no tilt, so
            // the surface looks only slightly rough.
            return Rgb{static_cast<std::uint8_t>(108 + (x * 37 + y * 11) % 40), static_cast<std::uint8_t>(108 + (x * 13 + y * 29) % 40), 255};
        });
    }
    if (ends("_RAC.webp")) {
        return encode_rgb_png(128, 128, [](std::uint32_t x, std::uint32_t y) {
            return Rgb{0, static_cast<std::uint8_t>(200 + (x * y) % 55), static_cast<std::uint8_t>(230 + x % 25)};
        });
    }
    if (ends("_N.webp") || ends("Normal.webp")) {
        return encode_rgb_png(128, 128, [](std::uint32_t x, std::uint32_t) {
            return Rgb{static_cast<std::uint8_t>(128 + std::lround(30 * std::sin(x / 6.0))), 128, 240};
        });
    }
    if (ends(".png") && has("Pattern")) return standin_pattern_png();
    return std::nullopt;
}

}  // namespace thevorn_fakes
