#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Asks zsh and fish, with the completions as built, what they offer on a few
# command lines. Usage: completion_test.sh ZSH_COMPLETION FISH_COMPLETION
set -euo pipefail
zsh_completion=$1 fish_completion=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$zsh_completion" "$work/_tavocrypt-cli"

# zsh completes only at an interactive prompt: drive one on a pseudo-terminal and
# catch every word that the completion adds.
cat >"$work/capture.zsh" <<'CAPTURE'
zmodload zsh/zpty
zpty shell zsh -f -i
zpty -w shell "PROMPT= RPROMPT= ; fpath=($1 \$fpath); autoload -U compinit; compinit -u -D"
zpty -w shell 'compadd () { local -a hits; builtin compadd -A hits "$@"; (( $#hits )) && print -r -l -- "<HIT>"${^hits}"<;>"; builtin compadd "$@" }'
zpty -w shell 'zle -C capture complete-word _main_complete; bindkey "^I" capture'
zpty -w shell "print '<RE''ADY>'"
while zpty -r shell line && [[ $line != *'<READY>'* ]]; do :; done
sleep 0.5 # the line editor drops what is typed before it starts
# The line, Tab to complete, Ctrl-U to drop the line: the editor takes them in turn.
zpty -n -w shell "$2"$'\t\x15'
zpty -w shell "print '<E''ND>'"
while zpty -r shell line && [[ $line != *'<END>'* ]]; do
    [[ $line == *'<HIT>'*'<;>'* ]] && print -r -- ${${line##*<HIT>}%%<;>*}
done
zpty -d shell
CAPTURE

offered_by_zsh() {
    # A busy machine may start the line editor late, and it drops what came before:
    # try again when nothing came back.
    local attempt offered=
    for attempt in 1 2 3; do
        offered=$({ timeout 30 zsh -f "$work/capture.zsh" "$work" "$1" || true; } | sort -u | xargs)
        [ -n "$offered" ] && break
    done
    echo "$offered"
}
offered_by_fish() {
    fish --no-config -c "source '$fish_completion'; complete -C '$1'" | cut -f1 | sort -u | xargs
}

failures=0
expect() {
    local shell=$1 line=$2 expected=$3 offered
    offered=$("offered_by_$shell" "$line")
    if [ "$offered" != "$expected" ]; then
        echo "FAILED: $shell on '$line' offers '$offered', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}
for shell in zsh fish; do
    expect $shell 'tavocrypt-cli ' 'decrypt edit encrypt exec get key recrypt scan set values'
    expect $shell 'tavocrypt-cli decrypt --' '--binary --code-page --format --help --key-file --output --version'
    expect $shell 'tavocrypt-cli --key-file f recrypt --f' '--format --from-key-file'
    expect $shell 'tavocrypt-cli key ' 'check list new retire rotate'
    # After 'key', the options of all its second words (key retire's among them).
    expect $shell 'tavocrypt-cli key new --' '--exclude --help --key-file --name --syntax --version'
    expect $shell 'tavocrypt-cli encrypt --format ' 'legacy sealed sealed-only'
    expect $shell 'tavocrypt-cli encrypt --code-page UTF-1' 'UTF-16 UTF-16BE UTF-16LE'
done
[ $failures -eq 0 ] && echo "zsh and fish offer what the command line takes"
exit $((failures > 0))
