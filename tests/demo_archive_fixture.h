#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/scramble.h"
#include "archive/zip_writer.h"
#include "image_fixtures.h"
#include "models/model_file.h"
#include "models/sphere_mesh.h"
#include "mp3_fixture.h"

// The members of a small demo that qel-check passes: a short tone for the
// music, a two-line script, a PNG and a JPEG texture and the three models.
inline std::vector<ArchiveMember> small_demo_members()
{
    static const std::vector<uint8_t> music = encode_tone_mp3(0.3);
    const RgbaImage picture = make_image(6, 5, [](uint32_t x, uint32_t y) { return (x ^ y) & 1 ? 0xFF2060FFu : 0x30C040FFu; });
    const std::string script =
        "effect putpic 0 200 tex.png 1.0 0 (0,0) w=640,h=480\n"
        "effect metaballz 200 400 env.jpg 0.5 2\n";
    const std::vector<uint8_t> model = encode_model_file(sphere_mesh(3, 4, 10.0f));
    return {{"musikk.mp3", music},
            {"script.qel", {script.begin(), script.end()}},
            {"tex.png", encode_png(picture)},
            {"env.jpg", encode_jpeg(picture)},
            {"trumpet.qel3d", model},
            {"squiddly.qel3d", model},
            {"duck.qel3d", model}};
}

// The member named name replaced by bytes (added if there is none).
inline std::vector<ArchiveMember> with_member(std::vector<ArchiveMember> members, const std::string& name,
                                              const std::vector<uint8_t>& bytes)
{
    for (ArchiveMember& member : members) {
        if (member.name == name) {
            member.bytes = bytes;
            return members;
        }
    }
    members.push_back({name, bytes});
    return members;
}

inline std::vector<ArchiveMember> without_member(std::vector<ArchiveMember> members, const std::string& name)
{
    std::erase_if(members, [&](const ArchiveMember& member) { return member.name == name; });
    return members;
}

// The plain ZIP bytes scrambled and written as a demo archive.
inline bool write_demo_archive(const std::string& path, std::vector<uint8_t> zip)
{
    descramble(zip.data(), static_cast<uint32_t>(zip.size()));
    return write_file_atomically(path, zip);
}
