/*
 * Checks how tempo comments in a script become a map of sections, and how that map turns
 * milliseconds into bars, beats and ticks and back. The tests get a map either from one section
 * made by tempo_of or from script text read by find_tempo, then run tables of times through it.
 * Bars and beats shown to people count from one, while beat_time_ms takes an index from zero that
 * may be negative. Times are whole int32_t milliseconds, so exact beat positions are rounded, and
 * the tests hold every conversion to agree on the rounded values. Later tests add meters and
 * several sections, where the last bar and beat before a change may be cut short.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/tempo.h"

namespace {

// Gives one section with a tempo and a first beat only. The meter is left at its default, and the
// tests using this count on four beats to a bar.
Tempo tempo_of(double bpm, double firstBeatMs)
{
    Tempo tempo;
    add_tempo_section(tempo, {bpm, firstBeatMs});
    return tempo;
}

TEST(Tempo, ReadsTheTempoLineAndNothingLikeIt)
{
    // Spacing, repeated # signs and a trailing carriage return are accepted. The word "bpm" is
    // required, nothing may follow the last part, and the tempo must be a real number above zero,
    // which leaves out "nan".
    const struct {
        const char* line;
        bool read;
        double bpm, first;
    } cases[] = {
        {"# tempo 125 bpm, first beat at 0 ms", true, 125, 0},
        {"#tempo 120.5 bpm", true, 120.5, 0},
        {"  ## tempo 90 bpm , first beat at 250 ms \r", true, 90, 250},
        {"# tempo 128 bpm, first beat at -20.5ms", true, 128, -20.5},
        {"# tempo fast", false, 0, 0},
        {"# tempo 0 bpm", false, 0, 0},
        {"# tempo 125", false, 0, 0},
        {"# tempos 125 bpm", false, 0, 0},
        {"# tempo 125 bpm, first beat", false, 0, 0},
        {"# tempo 125 bpm, first beat at 10 ms and more", false, 0, 0},
        {"# tempo nan bpm", false, 0, 0},
    };
    for (const auto& c : cases) {
        TempoSection tempo;
        EXPECT_EQ(parse_tempo_line(c.line, std::strlen(c.line), tempo), c.read) << c.line;
        if (c.read) {
            // Exact comparison works because the numbers in the table, such as 120.5 and -20.5,
            // have exact binary values.
            EXPECT_EQ(tempo.bpm, c.bpm) << c.line;
            EXPECT_EQ(tempo.firstBeatMs, c.first) << c.line;
        }
    }
}

TEST(Tempo, TheFirstTempoCommentOfTheScriptCounts)
{
    const std::string script = "effect tempo 1 2 x.png 0 0 (0,0) w=1,h=1\n"  // an effect line is no comment
                               "my demo\n"
                               "# tempo 140 bpm, first beat at 12 ms\n"
                               "# tempo 90 bpm\n";
    // The 90 bpm line names no first beat, so it starts at 0, before the 12 ms of the line above
    // it, and is left out as out of order. A later start would have added a second section, as
    // kMap below shows.
    const Tempo tempo = find_tempo(script.data(), script.size());
    EXPECT_TRUE(tempo.known);
    ASSERT_EQ(tempo.sections.size(), 1u);
    EXPECT_EQ(tempo.sections[0].bpm, 140);
    EXPECT_EQ(tempo.sections[0].firstBeatMs, 12);
    const std::string none = "effect putpic 0 10 x.png 0 0 (0,0) w=1,h=1\n# no tempo here\n";
    EXPECT_FALSE(find_tempo(none.data(), none.size()).known);
}

TEST(Tempo, MusicalTimeCountsBarsAndBeatsFromOneAtTheFirstBeat)
{
    const Tempo tempo = tempo_of(125, 100);  // beats of 480 ms, bars of 1920
    // With beats of 480 ms one tick lasts one millisecond, so 340 is 240 ms into the first beat:
    // 1:1:240. Times before the first beat round down, not towards zero: 99 is the last tick of
    // bar 0, 0:4:479.
    const struct {
        int32_t ms;
        const char* shown;
    } cases[] = {
        {100, "1:1:000"}, {580, "1:2:000"}, {340, "1:1:240"}, {1540, "1:4:000"},
        {2020, "2:1:000"}, {99, "0:4:479"}, {0, "0:4:380"}, {19300, "11:1:000"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_musical_time(musical_time(tempo, c.ms)), c.shown) << c.ms;

    // With beats of a fraction of a millisecond, every beat's rounded time
    // still reads as that beat, tick 0, and is on the grid.
    const Tempo odd = tempo_of(133, 7);
    // At 133 bpm a beat lasts about 451.13 ms, so beat 1 falls at 458.13 and is rounded to 458,
    // just before its exact place. Simply dividing and rounding down would put 458 in beat 0.
    for (int64_t beat = 0; beat < 2000; ++beat) {
        const MusicalTime time = musical_time(odd, beat_time_ms(odd, beat));
        ASSERT_EQ(time.tick, 0) << beat;
        ASSERT_EQ((time.bar - 1) * kBeatsPerBar + time.beat - 1, beat);
        ASSERT_TRUE(on_beat_grid(odd, beat_time_ms(odd, beat))) << beat;
    }
    // Being on the grid means being exactly the rounded time; one millisecond off is already off.
    EXPECT_FALSE(on_beat_grid(odd, beat_time_ms(odd, 10) + 1));
}

TEST(Tempo, GridStepsGoToTheBarOrBeatLineBeforeOrAfter)
{
    const Tempo tempo = tempo_of(125, 100);
    // A step goes to a line strictly before or after the time: from 2020, itself a bar line, a bar
    // forward is 3940 and a bar back is 100, while from 2021 back is 2020. The grid also runs on
    // before the first beat, so 50 steps back to 100 - 480 = -380.
    const struct {
        int32_t ms;
        int32_t beats;
        int direction;
        int32_t target;
    } cases[] = {
        {2020, kBeatsPerBar, 1, 3940}, {2021, kBeatsPerBar, 1, 3940}, {2019, kBeatsPerBar, 1, 2020},
        {2020, kBeatsPerBar, -1, 100}, {2021, kBeatsPerBar, -1, 2020}, {2020, 1, 1, 2500},
        {2020, 1, -1, 1540},           {50, 1, -1, -380},              {50, 1, 1, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_grid_time(tempo, c.ms, c.beats, c.direction), c.target)
            << c.ms << " by " << c.beats << " beats, direction " << c.direction;
    }
    // The beats at 100 and 580 meet halfway at 340, so these two times fall on either side.
    EXPECT_EQ(nearest_beat_time(tempo, 339), 100);
    EXPECT_EQ(nearest_beat_time(tempo, 341), 580);
}

// Every demo time, up to both ends of the range where beats lie beyond
// it, has its beat, its nearest beat and the grid lines either side; each
// search ends.
TEST(Tempo, EveryDemoTimeHasItsBeatAndGridLinesUpToTheEndsOfTheRange)
{
    const Tempo tempos[] = {tempo_of(125, 300), tempo_of(125, 0), tempo_of(1000, 0), tempo_of(1, -1e9),
                            tempo_of(133, 1e9), tempo_of(97.3, 7.5)};
    for (const Tempo& tempo : tempos) {
        const double beat = beat_length_ms(tempo);
        // The last beat that is a demo time, and the first.
        const int32_t lastBeat = nearest_beat_time(tempo, INT32_MAX);
        const int32_t firstBeat = nearest_beat_time(tempo, INT32_MIN);
        const int32_t times[] = {INT32_MIN, INT32_MIN + 1, firstBeat, firstBeat + 1, -1, 0,
                                 static_cast<int32_t>(std::round(tempo.sections[0].firstBeatMs)), lastBeat - 1, lastBeat,
                                 lastBeat + 1, 2147483600, INT32_MAX - 1, INT32_MAX};
        for (const int32_t ms : times) {
            SCOPED_TRACE(testing::Message() << format_tempo_section(tempo.sections[0]) << ", at " << ms);
            const MusicalTime time = musical_time(tempo, ms);
            // The index from zero of the beat holding this time, negative before the first beat.
            const int64_t n = (time.bar - 1) * kBeatsPerBar + time.beat - 1;
            EXPECT_TRUE(time.tick >= 0 && time.tick < kTicksPerBeat) << time.tick;
            // At INT32_MIN this can only hold if a beat that lies before the range is given as
            // INT32_MIN.
            EXPECT_LE(beat_time_ms(tempo, n), ms);
            // After the last beat that fits, the next has no time of its own and reads as
            // INT32_MAX, which may equal the time asked about.
            EXPECT_TRUE(beat_time_ms(tempo, n + 1) > ms || beat_time_ms(tempo, n + 1) == INT32_MAX);

            const int32_t nearest = nearest_beat_time(tempo, ms);
            EXPECT_TRUE(on_beat_grid(tempo, nearest)) << nearest;
            // A whole beat is allowed, not half: near either end the closer beat may lie outside
            // the range, leaving the one inside as the answer.
            EXPECT_LE(std::fabs(static_cast<double>(nearest) - ms), beat) << nearest;
            EXPECT_EQ(musical_time(tempo, nearest).tick, 0) << nearest;
            // The row starts and ends at the same time, so it gives either no line or two.
            EXPECT_EQ(off_grid_rows({{ms, ms, KindPutpic}}, tempo, {1}).size(), on_beat_grid(tempo, ms) ? 0u : 2u);

            for (const int32_t beats : {1, kBeatsPerBar}) {
                const int32_t after = next_grid_time(tempo, ms, beats, 1);
                const int32_t before = next_grid_time(tempo, ms, beats, -1);
                // The extra millisecond allows for rounding at both lines. INT32_MAX, and
                // INT32_MIN going back, mean that no line is left in that direction.
                EXPECT_TRUE(after > ms ? after - ms <= beat * beats + 1 : after == INT32_MAX) << after;
                EXPECT_TRUE(before < ms ? ms - before <= beat * beats + 1 : before == INT32_MIN) << before;
            }
        }
        // One more beat would pass the largest time, so lastBeat really is the last.
        EXPECT_GT(static_cast<double>(lastBeat) + beat, 2147483647.0);
        EXPECT_FALSE(on_beat_grid(tempo, INT32_MAX) && lastBeat != INT32_MAX);
    }
}

TEST(Tempo, BarAndBeatFromTheCommandLine)
{
    const Tempo tempo = tempo_of(125, 100);
    int64_t bar = 0;
    int32_t beat = 0;
    ASSERT_TRUE(parse_bar_beat("3:2", bar, beat));
    EXPECT_EQ(bar, 3);
    EXPECT_EQ(beat, 2);
    // 3:2 lies two whole bars and one beat after the first beat: 9 beats of 480 ms after 100,
    // which is 4420.
    EXPECT_EQ(bar_beat_time(tempo, bar, beat), 100 + (2 * 4 + 1) * 480);
    // Bars and beats start at one, so 0:1 and 3:0 are refused. The parser is given no tempo and
    // can't know the bar's own length; 3:33 is past the 32 beats that the largest meter has.
    for (const char* bad : {"3", "3:", ":2", "0:1", "3:0", "3:33", "3:2:1", "-1:2", "3:2x", "1e3:1", ""}) {
        EXPECT_FALSE(parse_bar_beat(bad, bar, beat)) << bad;
    }
}

TEST(Tempo, ListsTheRowsOffTheBeatGrid)
{
    const Tempo tempo = tempo_of(125, 0);
    std::vector<EffectEntry> effects(3);
    effects[0] = {480, 1920, KindPutpic};   // on the grid
    effects[1] = {500, 1920, KindGridfill}; // start off
    effects[2] = {481, 999, KindNone};      // draws nothing: left out
    const std::vector<std::string> lines = off_grid_rows(effects, tempo, {2, 4, 5});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "script.qel:4: row 1 start 500 is off the beat grid (nearest beat 480 ms, 1:2:000)");
}

// Rows held to other grids, and to their starts only; every grid's lines
// fall where the beats (and bars) fall, whatever the tempo.
TEST(Tempo, ListsTheRowsOffOtherGrids)
{
    const Tempo tempo = tempo_of(125, 0);  // beats of 480 ms, 16ths of 120 ms
    std::vector<EffectEntry> effects(2);
    effects[0] = {480, 1560, KindPutpic};  // on a beat, a 16th after a beat
    effects[1] = {1620, 1920, KindPutpic}; // an 8th's half after a 16th, on a bar
    const std::vector<int> lines = {7, 9};
    // 1560 lies halfway between the 8ths at 1440 and 1680, and 1620 halfway between the 16ths at
    // 1560 and 1680; both ties go to the later line. Row 1 ends at 1920, a line of every grid
    // here, so its end is never listed.
    const struct {
        const char* option;
        std::vector<std::string> expected;
    } cases[] = {
        {"bar",
         {"script.qel:7: row 0 start 480 is off the bar grid (nearest bar 0 ms, 1:1:000)",
          "script.qel:7: row 0 end 1560 is off the bar grid (nearest bar 1920 ms, 2:1:000)",
          "script.qel:9: row 1 start 1620 is off the bar grid (nearest bar 1920 ms, 2:1:000)"}},
        {"starts,bar",
         {"script.qel:7: row 0 start 480 is off the bar grid (nearest bar 0 ms, 1:1:000)",
          "script.qel:9: row 1 start 1620 is off the bar grid (nearest bar 1920 ms, 2:1:000)"}},
        {"8th",
         {"script.qel:7: row 0 end 1560 is off the 8th grid (nearest 8th 1680 ms, 1:4:240)",
          "script.qel:9: row 1 start 1620 is off the 8th grid (nearest 8th 1680 ms, 1:4:240)"}},
        {"16th", {"script.qel:9: row 1 start 1620 is off the 16th grid (nearest 16th 1680 ms, 1:4:240)"}},
        {"starts", {"script.qel:9: row 1 start 1620 is off the beat grid (nearest beat 1440 ms, 1:4:000)"}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so that no option carries over. Without a grid named, as in
        // "starts", the beat grid is used.
        OffGridQuery query;
        ASSERT_TRUE(parse_off_grid_query(c.option, query)) << c.option;
        EXPECT_EQ(off_grid_rows(effects, tempo, lines, query), c.expected) << c.option;
    }
    OffGridQuery query;
    // Empty parts, two grids at once, a repeated word, capitals and unknown names are all refused.
    for (const char* bad : {"", "bars", "beat,", ",starts", "bar,beat", "starts,starts", "16TH", "32nd"}) {
        EXPECT_FALSE(parse_off_grid_query(bad, query)) << bad;
    }

    // The second number is the beats from one line to the next, the third the parts each beat is
    // split into.
    const BeatGrid grids[] = {{"bar", kBeatsPerBar, 1}, {"beat", 1, 1}, {"8th", 1, 2}, {"16th", 1, 4}};
    for (const Tempo& odd : {tempo_of(127.3, 13.7), tempo_of(93.17, -250.4)}) {
        for (int64_t beat = -20; beat < 2000; ++beat) {
            const int32_t ms = beat_time_ms(odd, beat);
            for (const BeatGrid& grid : grids) {
                // Bar lines fall only on every fourth beat. The remainder is zero for negative
                // multiples too, so this also holds before the first beat.
                if (grid.beatsPerStep > 1 && beat % grid.beatsPerStep != 0) continue;
                // A beat's rounded time must snap to itself on the finer grids too, although the
                // exact line may lie a fraction of a millisecond away.
                EXPECT_EQ(nearest_grid_time(odd, grid, ms), ms) << grid.name << " at beat " << beat;
            }
        }
    }
}

// Meters: beats to a bar, over a note value that changes nothing else.
TEST(Tempo, ReadsAMeterAfterTheBpm)
{
    // The comma before the meter may be left out, but the meter must come before the first beat.
    // 33/4 fails on its count of beats and 3/3 on its note value.
    const struct {
        const char* line;
        int32_t beatsPerBar;  // 0: not a tempo line
        double first;
    } cases[] = {
        {"# tempo 90 bpm, 3/4, first beat at 61440 ms", 3, 61440},
        {"# tempo 90 bpm 6/8", 6, 0},
        {"# tempo 90 bpm, 32/32 , first beat at 5 ms", 32, 5},
        {"# tempo 90 bpm, 0/4", 0, 0},
        {"# tempo 90 bpm, 3/0", 0, 0},
        {"# tempo 90 bpm, 3/4x", 0, 0},
        {"# tempo 90 bpm, 3/3", 0, 0},
        {"# tempo 90 bpm, 33/4", 0, 0},
        {"# tempo 90 bpm, 3/4,", 0, 0},
        {"# tempo 90 bpm, first beat at 5 ms, 3/4", 0, 0},
    };
    for (const auto& c : cases) {
        TempoSection section;
        ASSERT_EQ(parse_tempo_line(c.line, std::strlen(c.line), section), c.beatsPerBar != 0) << c.line;
        if (c.beatsPerBar == 0) continue;
        EXPECT_EQ(section.beatsPerBar, c.beatsPerBar) << c.line;
        EXPECT_EQ(section.bpm, 90) << c.line;
        EXPECT_EQ(section.firstBeatMs, c.first) << c.line;
    }
}

// 4/4 at 120 bpm (beats of 500 ms) to 7000 ms: bars 1 to 3, and bar 4 cut
// to two beats; 3/4 at 90 bpm (beats of 666.7 ms) from bar 5 to 10000 ms,
// bar 6 cut to two beats; 60 bpm from bar 7, keeping 3/4. A line out of
// order is left out.
const char kMap[] = "# tempo 120 bpm\n"
                    "effect putpic 0 10 x.png 0 0 (0,0) w=1,h=1\n"
                    "# tempo 90 bpm, 3/4, first beat at 7000 ms\n"
                    "# tempo 200 bpm, first beat at 6000 ms\n"
                    "# tempo 60 bpm, first beat at 10000 ms\n";

TEST(Tempo, BarsAndBeatsCountOnAcrossTempoLines)
{
    const Tempo map = find_tempo(kMap, std::strlen(kMap));
    // Four tempo lines give three sections: the one at 6000 ms comes after the one at 7000 and is
    // dropped. The last line names no meter and so takes over 3/4.
    ASSERT_EQ(map.sections.size(), 3u);
    EXPECT_EQ(map.sections[2].beatsPerBar, 3);
    // Ticks divide a beat by the time it really lasts. The last beat before 10000 is cut from 667
    // to 333 ms, so 9900 is about 0.7 of the way through it and reads 335, where the full length
    // would give about 168.
    const struct {
        int32_t ms;
        const char* shown;
    } cases[] = {
        {-500, "0:4:000"}, {0, "1:1:000"},    {6000, "4:1:000"},   {6750, "4:2:240"},
        {7000, "5:1:000"}, {7333, "5:1:239"}, {8999, "5:3:479"},   {9000, "6:1:000"},
        {9667, "6:2:000"}, {9900, "6:2:335"}, {10000, "7:1:000"},  {12000, "7:3:000"},
        {13000, "8:1:000"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_musical_time(musical_time(map, c.ms)), c.shown) << c.ms;

    // Bar 100 comes 93 bars after bar 7, so its third beat is 93 * 3 + 2 = 281 beats of 1000 ms
    // after 10000, at 291000.
    const struct {
        int64_t bar;
        int32_t beat, beats;  // the beat's time, and the bar's beats
        int32_t ms;
    } bars[] = {
        {1, 1, 4, 0}, {4, 2, 2, 6500}, {5, 1, 3, 7000}, {5, 3, 3, 8333}, {6, 2, 2, 9667}, {7, 1, 3, 10000},
        {8, 1, 3, 13000}, {100, 3, 3, 10000 + (93 * 3 + 2) * 1000},
    };
    for (const auto& b : bars) {
        EXPECT_EQ(bar_beat_time(map, b.bar, b.beat), b.ms) << b.bar << ":" << b.beat;
        EXPECT_EQ(beats_in_bar(map, b.bar), b.beats) << b.bar;
    }
    EXPECT_EQ(format_tempo_section(map.sections[1]), "tempo 90 bpm, 3/4, first beat at 7000 ms");

    // Every millisecond around the changes lies in its beat, between grid
    // lines that read as beats and bars.
    for (int32_t ms = 5000; ms < 14000; ++ms) {
        const MusicalTime time = musical_time(map, ms);
        ASSERT_LE(bar_beat_time(map, time.bar, time.beat), ms) << ms;
        ASSERT_LE(time.beat, beats_in_bar(map, time.bar)) << ms;
        // A step of kBeatsPerBar asks for the next bar line, whatever the meter: it also works in
        // the 3/4 sections and in the bars cut to two beats.
        const int32_t beat = next_grid_time(map, ms, 1, 1), bar = next_grid_time(map, ms, kBeatsPerBar, 1);
        ASSERT_GT(beat, ms);
        ASSERT_EQ(musical_time(map, beat).tick, 0) << beat;
        // Going one beat forward and one back must land on the start of the beat holding this
        // time, also when the step crosses into a new section.
        ASSERT_EQ(format_musical_time(musical_time(map, next_grid_time(map, beat, 1, -1))),
                  format_musical_time({time.bar, time.beat, 0}))
            << ms;
        const MusicalTime barStart = musical_time(map, bar);
        // Bar numbers go up by exactly one at each bar line, cut bars included.
        ASSERT_TRUE(barStart.beat == 1 && barStart.tick == 0 && barStart.bar == time.bar + 1) << ms;
    }
}

TEST(Tempo, GridLinesFollowTheMapAcrossItsChanges)
{
    const Tempo map = find_tempo(kMap, std::strlen(kMap));
    // Four lines to a beat. In the cut beat from 9666.7 to 10000 they are 83.3 ms apart, which
    // puts the last one at 9916.7, rounded to 9917.
    const BeatGrid sixteenths{"16th", 1, 4};
    // A new section's first beat is a bar line that ends whatever was running. From 6000 a full
    // 4/4 bar would reach 8000, but the next bar line is 7000; from 9667 the next beat is 10000,
    // not 10333.
    const struct {
        int32_t ms;
        int32_t beats;
        int direction;
        int32_t target;
    } steps[] = {
        {6500, kBeatsPerBar, 1, 7000}, {6000, kBeatsPerBar, 1, 7000},  {7000, kBeatsPerBar, -1, 6000},
        {9000, kBeatsPerBar, 1, 10000}, {10000, kBeatsPerBar, -1, 9000}, {6500, 1, 1, 7000},
        {7000, 1, -1, 6500},           {7000, 1, 1, 7667},              {9667, 1, 1, 10000},
        {10000, 1, -1, 9667},
    };
    for (const auto& c : steps) {
        EXPECT_EQ(next_grid_time(map, c.ms, c.beats, c.direction), c.target)
            << c.ms << " by " << c.beats << " beats, direction " << c.direction;
    }
    // The beats at 6500 and 7000 belong to different sections, yet the nearer one still wins, on
    // either side of 6750.
    EXPECT_EQ(nearest_beat_time(map, 6740), 6500);
    EXPECT_EQ(nearest_beat_time(map, 6760), 7000);
    EXPECT_EQ(nearest_beat_time(map, 9800), 9667);
    // The last beat of a section, cut short, is split as it lasts.
    EXPECT_EQ(nearest_grid_time(map, sixteenths, 9900), 9917);
    // Past the change the 16ths are 250 ms apart, so 10040 is nearest to the section's own first
    // beat.
    EXPECT_EQ(nearest_grid_time(map, sixteenths, 10040), 10000);

    OffGridQuery bars;
    ASSERT_TRUE(parse_off_grid_query("bar", bars));
    // The end at 9000 is the start of bar 6 and isn't listed. The start at 6400 is 400 ms after
    // bar 4 and 600 before bar 5, so bar 4 is named.
    EXPECT_EQ(off_grid_rows({{6400, 9000, KindPutpic}}, map, {3}, bars),
              std::vector<std::string>{
                  "script.qel:3: row 0 start 6400 is off the bar grid (nearest bar 6000 ms, 4:1:000)"});
}

}  // namespace
