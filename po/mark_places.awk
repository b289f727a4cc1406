# SPDX-License-Identifier: MIT
# awk -f mark_places.awk RAW > POT: marks each message of the template whose text
# has {name} places as python-brace-format, the format msgfmt knows for them, so
# that msgfmt --check refuses a translation that drops, adds or misspells a place.
# The header loses its fuzzy mark and names UTF-8.
BEGIN { RS = ""; ORS = "\n\n" }
{
    entry = $0
    if (NR == 1) {
        sub(/#, fuzzy\n/, "", entry)
        sub(/charset=CHARSET/, "charset=UTF-8", entry)
    }
    start = index(entry, "msgid ")
    if (start > 0) {
        text = substr(entry, start)
        end = index(text, "\nmsgstr")
        if (end > 0)
            text = substr(text, 1, end - 1)
        gsub(/"\n"/, "", text) # a place may be split across lines
        if (text ~ /\{[a-z_]+\}/ && entry !~ /python-brace-format/) {
            if (entry ~ /^#, /)
                sub(/^#, /, "#, python-brace-format, ", entry)
            else if (entry ~ /\n#, /)
                sub(/\n#, /, "\n#, python-brace-format, ", entry)
            else if (start == 1)
                entry = "#, python-brace-format\n" entry
            else
                entry = substr(entry, 1, start - 1) "#, python-brace-format\n" substr(entry, start)
        }
    }
    print entry
}
