/*
 * Turns OBJ text into an indexed triangle mesh in two stages. read_obj first goes through the text
 * line by line and collects positions, texture coordinates, normals and triangle corners in a
 * Reader. Once all elements are known it checks the corners' indices, works out smooth normals and
 * merges equal corners into vertices. That order matters: a face may refer to elements defined
 * further down, and the later steps index the arrays without checks of their own. Errors go
 * through Reader::fail, which records the line and gives the false that is passed up.
 */
#include "models/obj_import.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// One corner of a triangle as read from a face. It keeps its line number because a bad index is
// only found after the whole text is read, and the message still has to name the line.
struct Corner {
    int64_t position;  // 0-based; texture and normal are -1 when absent
    int64_t texture;
    int64_t normal;
    size_t line;
};

// A Corner without its line, so that the same corner used by faces on different lines compares
// equal and shares one vertex.
struct CornerKey {
    int64_t position, texture, normal;
    bool operator==(const CornerKey&) const = default;
};

// Mixes the three indices in order, so swapping two of them normally gives another hash. An absent
// index, -1, simply becomes a large unsigned number. A collision costs time only, since operator==
// decides.
struct CornerKeyHash {
    size_t operator()(const CornerKey& k) const
    {
        uint64_t h = static_cast<uint64_t>(k.position) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(k.texture) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(k.normal) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

struct Reader {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> texcoords;
    std::vector<std::array<float, 3>> normals;
    std::vector<Corner> corners;  // three per triangle
    std::string* error;

    // Returns false in all cases, so a caller can report and leave in one statement. error may be
    // null.
    bool fail(size_t line, const std::string& why)
    {
        if (error) *error = "line " + std::to_string(line) + ": " + why;
        return false;
    }
};

// Splits at spaces and tabs; runs of them give no empty tokens, so "f  1 2 " yields "f", "1" and
// "2". The tokens are views into line, whose storage must outlive them.
std::vector<std::string_view> split(std::string_view line)
{
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

bool parse_float(std::string_view token, float& out)
{
    // from_chars does not take a leading plus, so one is removed here; "++1" is still refused.
    if (!token.empty() && token[0] == '+') token.remove_prefix(1);
#ifdef __cpp_lib_to_chars
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
    // The number must use up the whole token, so "1.5x" is refused rather than read as 1.5.
    return ec == std::errc() && end == token.data() + token.size();
#else
    // A C++ library without floating-point from_chars (the browser's):
    // strtof on the same text, less what from_chars refuses and it takes
    // (hexadecimal, a second sign, a number out of range).
    const std::string text(token);
    // Position of the first character after an optional minus, where the checks below look.
    const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= digits || text[digits] == '+' || text[digits] == '-' || text[digits] == ' ' ||
        text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0)
        return false;
    char* end = nullptr;
    // strtof sets errno only on an error, so an old ERANGE would otherwise be taken for one of its
    // own.
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    if (errno == ERANGE || end != text.c_str() + text.size()) return false;
    out = value;
    return true;
#endif
}

// Reads count floats from tokens[1..]; at least required of them must be
// there, the rest default to 0. Extra values (weights, colours) are ignored.
template <size_t N>
bool parse_floats(Reader& r, size_t line, const std::vector<std::string_view>& tokens, size_t required,
                  std::array<float, N>& out)
{
    out.fill(0.0f);
    // tokens holds at least the keyword, so the subtraction cannot wrap. "vt 0.5" passes with
    // required 1 and leaves the second value at 0.
    if (tokens.size() - 1 < required) {
        return r.fail(line, std::string(tokens[0]) + " needs " + std::to_string(required) + " numbers");
    }
    for (size_t i = 0; i < N && i + 1 < tokens.size(); ++i) {
        if (!parse_float(tokens[i + 1], out[i])) {
            return r.fail(line, "\"" + std::string(tokens[i + 1]) + "\" is not a number");
        }
    }
    return true;
}

// A 1-based index, or a negative one counted back from the elements defined
// so far; 0-based on return. Whether it exists is checked once all are read.
bool parse_index(std::string_view token, size_t defined, int64_t& out)
{
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size() || value == 0) return false;
    // With 8 elements defined, 3 becomes 2 and -1 becomes 7, the last one. -9 gives -1, which the
    // return below refuses.
    out = value > 0 ? value - 1 : static_cast<int64_t>(defined) + value;
    return out >= 0;
}

// Reads the corners into a local list first, so a face with a bad corner adds nothing to the
// Reader.
bool parse_face(Reader& r, size_t line, const std::vector<std::string_view>& tokens)
{
    if (tokens.size() < 4) return r.fail(line, "a face needs at least three corners");
    std::vector<Corner> face;
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        const size_t slash1 = token.find('/');
        // "3/4" has no second slash, so the rest is the texture index. "3//5" has an empty middle
        // part: texture stays -1 and normal becomes 4. "3//" fails, because a second slash calls
        // for a normal.
        const size_t slash2 = slash1 == std::string_view::npos ? slash1 : token.find('/', slash1 + 1);
        Corner c{-1, -1, -1, line};
        bool ok = parse_index(token.substr(0, slash1), r.positions.size(), c.position);
        if (ok && slash1 != std::string_view::npos) {
            const std::string_view t = token.substr(slash1 + 1, slash2 == std::string_view::npos
                                                                    ? std::string_view::npos
                                                                    : slash2 - slash1 - 1);
            if (!t.empty()) ok = parse_index(t, r.texcoords.size(), c.texture);
            if (ok && slash2 != std::string_view::npos) ok = parse_index(token.substr(slash2 + 1), r.normals.size(), c.normal);
        }
        if (!ok) return r.fail(line, "bad face corner \"" + std::string(token) + "\"");
        face.push_back(c);
    }
    // A face of n corners gives n - 2 triangles: a b c d becomes a b c and a c d, both wound as
    // the face is.
    for (size_t i = 1; i + 1 < face.size(); ++i) {
        r.corners.push_back(face[0]);
        r.corners.push_back(face[i]);
        r.corners.push_back(face[i + 1]);
    }
    return true;
}

bool check_range(Reader& r, const Corner& c)
{
    auto missing = [&](const char* what, int64_t index, size_t count) {
        // The stored index is 0-based; adding 1 gives back the numbering the OBJ uses.
        return r.fail(c.line, std::string("face refers to ") + what + " " + std::to_string(index + 1) + ", but " +
                                  std::to_string(count) + " are defined");
    };
    if (static_cast<uint64_t>(c.position) >= r.positions.size()) return missing("vertex", c.position, r.positions.size());
    // The test for -1 has to come first: cast to unsigned, an absent index would look far out of
    // range.
    if (c.texture >= 0 && static_cast<uint64_t>(c.texture) >= r.texcoords.size()) {
        return missing("texture coordinate", c.texture, r.texcoords.size());
    }
    if (c.normal >= 0 && static_cast<uint64_t>(c.normal) >= r.normals.size()) {
        return missing("normal", c.normal, r.normals.size());
    }
    return true;
}

// For each position, the sum of the unit normals of the triangles around
// it, each weighted by the triangle's angle there, so that how a polygon was
// split into triangles does not tilt the result.
std::vector<std::array<double, 3>> smooth_normals(const Reader& r)
{
    using V = std::array<double, 3>;
    auto sub = [](const V& a, const V& b) { return V{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto dot = [](const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto length = [&](const V& a) { return std::sqrt(dot(a, a)); };
    // One sum per position, not per vertex, so corners that differ only in texture coordinates get
    // the same normal and a texture seam does not show in the shading.
    std::vector<V> sum(r.positions.size(), {0.0, 0.0, 0.0});
    for (size_t i = 0; i < r.corners.size(); i += 3) {
        V p[3];
        for (size_t k = 0; k < 3; ++k) {
            const auto& q = r.positions[r.corners[i + k].position];
            p[k] = {q[0], q[1], q[2]};
        }
        const V e1 = sub(p[1], p[0]), e2 = sub(p[2], p[0]);
        V n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        // The length of the cross product is twice the triangle's area; here it serves to find
        // triangles without area and to scale n to unit length.
        const double area = length(n);
        if (area == 0.0) continue;  // degenerate: no direction to give
        for (double& c : n) c /= area;
        for (size_t k = 0; k < 3; ++k) {
            // The two edges leaving corner k. Neither has zero length, since the triangle has an
            // area, so the division below is sound.
            const V a = sub(p[(k + 1) % 3], p[k]), b = sub(p[(k + 2) % 3], p[k]);
            const double cosine = dot(a, b) / (length(a) * length(b));
            // Rounding can push the cosine slightly past 1 or -1, where acos gives NaN. In a
            // square split along its diagonal, a corner on the diagonal collects 45 + 45 degrees
            // and the others 90, so all weigh the same.
            const double angle = std::acos(std::clamp(cosine, -1.0, 1.0));
            V& s = sum[r.corners[i + k].position];
            for (size_t c = 0; c < 3; ++c) s[c] += angle * n[c];
        }
    }
    return sum;
}

}  // namespace

bool read_obj(std::string_view text, ModelFileContents& out, std::string* error)
{
    out = ModelFileContents{};
    Reader r;
    r.error = error;

    size_t lineNumber = 0;
    size_t start = 0;
    std::string joined;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text; start then lies past it and
        // the loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Removed before the backslash test, so continued lines work with CRLF endings too.
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        // A backslash at the end of a line continues the statement on the next.
        if (!piece.empty() && piece.back() == '\\') {
            // A space takes the backslash's place, so the tokens on either side do not run
            // together.
            joined.append(piece.substr(0, piece.size() - 1)).push_back(' ');
            if (start < text.size()) continue;
            // There is no next line to wait for, so the statement is handled now. Its text is
            // already in joined, and keeping piece would append it twice.
            piece = {};
        }
        std::string_view line = piece;
        if (!joined.empty()) {
            joined.append(piece);
            line = joined;
        }
        // Cut after joining, so a comment that ends in a backslash takes the next line with it.
        const size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        const std::vector<std::string_view> tokens = split(line);
        bool ok = true;
        if (tokens.empty()) {
        } else if (tokens[0] == "v") {
            // The new element is added first and filled in place. If parsing fails, reading stops,
            // so the half-filled one is not used.
            ok = parse_floats(r, lineNumber, tokens, 3, r.positions.emplace_back());
        } else if (tokens[0] == "vt") {
            ok = parse_floats(r, lineNumber, tokens, 1, r.texcoords.emplace_back());
        } else if (tokens[0] == "vn") {
            ok = parse_floats(r, lineNumber, tokens, 3, r.normals.emplace_back());
        } else if (tokens[0] == "f") {
            ok = parse_face(r, lineNumber, tokens);
        }
        // The tokens may be views into joined, so it is cleared only after the statement has been
        // handled.
        joined.clear();
        if (!ok) return false;
    }
    if (r.corners.empty()) return r.fail(lineNumber, "the file has no faces");
    // Must come before smooth_normals and the vertex loop, which use these indices directly.
    for (const Corner& c : r.corners) {
        if (!check_range(r, c)) return false;
    }
    if (r.corners.size() / 3 > UINT32_MAX) return r.fail(lineNumber, "too many triangles for a model file");

    const std::vector<std::array<double, 3>> smooth = smooth_normals(r);
    std::unordered_map<CornerKey, uint32_t, CornerKeyHash> vertexOf;
    out.indices.reserve(r.corners.size());
    for (const Corner& c : r.corners) {
        const CornerKey key{c.position, c.texture, c.normal};
        // The number offered is that of the next new vertex; a known key keeps the one it has. The
        // quad "f 1 2 3 4" gives six corners but four vertices, with indices 0 1 2 0 2 3.
        auto [it, added] = vertexOf.try_emplace(key, static_cast<uint32_t>(out.vertices.size()));
        if (added) {
            const auto& p = r.positions[c.position];
            ModelFileVertex v{p[0], p[1], p[2], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            if (c.texture >= 0) v.u = r.texcoords[c.texture][0], v.v = r.texcoords[c.texture][1];
            // A normal from the file is taken as it stands, without scaling it to unit length.
            if (c.normal >= 0) {
                const auto& n = r.normals[c.normal];
                v.nx = n[0], v.ny = n[1], v.nz = n[2];
            } else {
                const auto& s = smooth[c.position];
                const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
                // The sum is zero when the triangles here have no area or their normals cancel
                // out. Dividing would give NaN, so the normal stays zero, which inspect_model_file
                // reports.
                if (length > 0.0) {
                    v.nx = static_cast<float>(s[0] / length);
                    v.ny = static_cast<float>(s[1] / length);
                    v.nz = static_cast<float>(s[2] / length);
                }
            }
            out.vertices.push_back(v);
        }
        out.indices.push_back(it->second);
    }
    // Unlike the failures above, this one leaves out filled, so its contents count only when the
    // result is true.
    if (out.vertices.size() > UINT32_MAX) return r.fail(lineNumber, "too many vertices for a model file");
    return true;
}
