#!/bin/sh
# Measures the demo's track from the built MP3 with ffmpeg and prints each
# figure beside its target, one column per file given.
#
#   scripts/measure-track.sh [TRACK.mp3 ...]     (default build/demo/unpacked/musikk.mp3)
#
# Figures (times follow the bar grid, 1.92 s a bar):
#   integrated, range, true peak   ebur128 with peak=true over the whole track
#   drop lift     mean short-term loudness of the four bars after the drop
#                 (bar 16, 30.72 s) less that of the four bars before it; a
#                 reading counts when its 3 s window lies inside the four bars
#   finale lift   the same, the finale (bars 40-56) against the main section
#                 (bars 16-32)
#   correlation   left/right Pearson correlation over the main section,
#                 from the powers of left, right, sum and difference (astats)
#   below 40 Hz   power through four cascaded 40 Hz low-passes over the
#                 power of the whole
#   DC offset     astats' larger of the two channels' mean
set -eu

[ $# -gt 0 ] || set -- build/demo/unpacked/musikk.mp3

# ffmpeg's log of a filter graph over one file; the decoder applies the
# encoder's delay and padding from the Info frame, so times are the track's.
run() {
    ffmpeg -nostdin -hide_banner -nostats -i "$1" -filter_complex "$2" -f null - 2>&1
}

# Prints "name value" lines for one file.
measure() {
    file=$1
    run "$file" "ebur128=peak=true" | awk '
        / t: / {
            t = ""; s = ""
            for (i = 1; i <= NF; ++i) { if ($i == "t:") t = $(i + 1); if ($i == "S:") s = $(i + 1) }
            if (t >= 26.04 && t <= 30.72) { before += s; nb++ }
            if (t >= 33.72 && t <= 38.40) { after += s; na++ }
            if (t >= 33.72 && t <= 61.44) { main += s; nm++ }
            if (t >= 79.80 && t <= 107.52) { finale += s; nf++ }
        }
        /Integrated loudness:/ { section = "I" }
        /Loudness range:/ { section = "LRA" }
        /True peak:/ { section = "TP" }
        section == "I" && $1 == "I:" { integrated = $2 }
        section == "LRA" && $1 == "LRA:" { range = $2 }
        section == "TP" && $1 == "Peak:" { peak = $2 }
        END {
            # ffmpeg sets the graph up twice and the first, fed nothing,
            # prints a summary too: the last one is the track'"'"'s.
            print "integrated", integrated; print "range", range; print "truepeak", peak
            printf "drop %.1f\n", after / na - before / nb
            printf "finale %.1f\n", finale / nf - main / nm
        }'

    run "$file" "astats=measure_perchannel=DC_offset:measure_overall=none" | awk '
        /DC offset:/ { v = $NF < 0 ? -$NF : $NF; if (v > dc) dc = v }
        END { printf "dc %.5f\n", dc }'

    # Mean and RMS of left, right, left+right and left-right over the main
    # section: cov = (var(L+R) - var(L-R)) / 4.
    run "$file" "atrim=30.72:61.44,aformat=sample_fmts=dbl,asplit[a][b];
        [a]astats=measure_perchannel=DC_offset+RMS_level:measure_overall=none[x];
        [b]pan=stereo|c0=c0+c1|c1=c0-c1,astats=measure_perchannel=DC_offset+RMS_level:measure_overall=none[y];
        [x][y]amix=inputs=2" | awk '
        /Channel:/ { ch++ }
        /DC offset:/ { mean[ch] = $NF }
        /RMS level dB:/ { rms[ch] = 10 ^ ($NF / 20) }
        END {
            # The two astats may report in either order: the pair whose
            # variance sums to that of the other pair times two is L, R.
            for (c = 1; c <= 4; ++c) var[c] = rms[c] ^ 2 - mean[c] ^ 2
            if (var[1] + var[2] > var[3] + var[4]) { l = 3; r = 4; s = 1; d = 2 } else { l = 1; r = 2; s = 3; d = 4 }
            printf "correlation %.3f\n", (var[s] - var[d]) / 4 / sqrt(var[l] * var[r])
        }'

    run "$file" "aformat=sample_fmts=dbl,asplit[a][b];
        [a]astats=measure_perchannel=none:measure_overall=RMS_level[x];
        [b]lowpass=f=40,lowpass=f=40,lowpass=f=40,lowpass=f=40,astats=measure_perchannel=none:measure_overall=RMS_level[y];
        [x][y]amix=inputs=2" | awk '
        /RMS level dB:/ { n++; level[n] = $NF }
        END {
            low = level[1] < level[2] ? level[1] : level[2]
            high = level[1] < level[2] ? level[2] : level[1]
            printf "below40 %.2f\n", 100 * 10 ^ ((low - high) / 10)
        }'
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
n=0
for file in "$@"; do
    n=$((n + 1))
    [ -r "$file" ] || { echo "measure-track: cannot read $file" >&2; exit 1; }
    measure "$file" >"$tmp/$n"
done

printf '%-38s %-14s' "figure" "target"
for file in "$@"; do printf ' %14s' "$(basename "$file")"; done
printf '\n'
row() {  # name label target test (awk condition on v)
    printf '%-38s %-14s' "$2" "$3"
    i=1
    while [ $i -le $n ]; do
        awk -v name="$1" -v test="$4" '
            $1 == name {
                v = $2 + 0
                ok = (test == "i" && v >= -15 && v <= -13) || (test == "tp" && v <= -1) ||
                     (test == "lra" && v >= 6) || (test == "drop" && v >= 3) || (test == "finale" && v >= 1) ||
                     (test == "corr" && v <= 0.8) || (test == "low" && v < 2) || (test == "dc" && v < 0.0005)
                printf " %11s %-2s", $2, ok ? "ok" : "no"
            }' "$tmp/$i"
        i=$((i + 1))
    done
    printf '\n'
}
row integrated "integrated (LUFS)" "-14 +-1" i
row truepeak "true peak (dBTP)" "<= -1" tp
row range "loudness range (LU)" ">= 6" lra
row drop "drop lift, bars 16-20 vs 12-16 (LU)" ">= 3" drop
row finale "finale vs main (LU)" ">= 1" finale
row correlation "L/R correlation, 30.72-61.44 s" "<= 0.8" corr
row below40 "power below 40 Hz (%)" "< 2" low
row dc "DC offset" "< 0.0005" dc
