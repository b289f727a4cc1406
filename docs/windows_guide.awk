# SPDX-License-Identifier: MIT
# The Windows user's guide, README.txt, made from README.md when the Windows zip is
# made, so that the README stays its one source: the title and the first paragraph,
# then the sections named below, as plain text with CR LF line ends (Notepad's).
#   awk -v version=1.1.0 -f docs/windows_guide.awk README.md >README.txt
BEGIN {
    # The README's sections the guide holds, in their order there.
    wanted["On Windows"] = 1
    state = "title" # title, intro, skip, section
}

function emit(text) {
    printf "%s\r\n", text
}

function underline(text, mark, rule) {
    rule = text
    gsub(/./, mark, rule)
    emit(text)
    emit(rule)
}

# Links become their text (and their target where it says more); pictures, which
# the zip does not hold, go; bold marks go; code stays between its backticks.
function plain(line, link, label, target, before, after) {
    while (match(line, /!?\[[^\]]*\]\([^)]*\)/)) {
        link = substr(line, RSTART, RLENGTH)
        before = substr(line, 1, RSTART - 1)
        after = substr(line, RSTART + RLENGTH)
        if (link ~ /^!/) {
            line = before after
            continue
        }
        label = link
        sub(/^\[/, "", label)
        sub(/\]\(.*$/, "", label)
        target = link
        sub(/^\[[^\]]*\]\(/, "", target)
        sub(/\)$/, "", target)
        line = before (label == target ? label : label " (" target ")") after
    }
    gsub(/\*\*/, "", line)
    return line
}

/^```/ {
    fenced = !fenced
    next
}

!fenced && /^## / {
    heading = substr($0, 4)
    if (heading in wanted) {
        emit("")
        underline(heading, "-")
        emit("")
        state = "section"
        found[heading] = 1
        blank = 1
    } else
        state = "skip"
    next
}

state == "title" && /^# / {
    underline("tavocrypt " version " on Windows", "=")
    emit("")
    state = "intro"
    next
}

state == "intro" {
    if ($0 == "") {
        if (introduced)
            state = "skip"
        next
    }
    introduced = 1
    emit(plain($0))
    next
}

state == "section" {
    if ($0 == "" && blank)
        next
    blank = ($0 == "")
    emit(fenced ? "    " $0 : plain($0))
}

END {
    for (heading in wanted)
        if (!(heading in found)) {
            print "windows_guide.awk: README.md has no section \"" heading "\"" >"/dev/stderr"
            exit 1
        }
}
