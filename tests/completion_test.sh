#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Asks bash, zsh or fish, with its completion as built, what it offers on a few
# command lines. Usage: completion_test.sh bash|zsh|fish COMPLETION TAVOCRYPT_CLI
set -euo pipefail
shell=$1 completion=$2 cli=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A home and settings folder of the test's own, a store with a kept key, a
# settings file, and the program under its own name on the PATH.
export HOME=$work/home XDG_CONFIG_HOME=$work/config LANGUAGE=en
unset TAVOCRYPT_TEXTKEY TAVOCRYPT_KEY_FILE TAVOCRYPT_FORMAT
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$work/bin" "$work/files"
ln -s "$cli" "$work/bin/tavocrypt-cli"
export PATH=$work/bin:$PATH
cd "$work/files"
tavocrypt-cli key new >/dev/null
kept_id=$(tavocrypt-cli key check | sed -n 's/.*its key id is \([0-9a-f]\{16\}\).*/\1/p')
TAVOCRYPT_FORMAT=sealed tavocrypt-cli key rotate >/dev/null
printf '[database]\nPassword = FhnYBUxv4o8=\nuser = admin\n[server]\nport = 8080\n' >app.ini
# The same under names that say nothing of its syntax, need quoting, or stand in
# the home; one in a code page of its own; names the command line must quote.
cp app.ini app.conf && cp app.ini 'my file.ini' && cp app.ini "$HOME/home.ini"
printf '[sec]\nname = caf\351\n' >latin.ini
printf "[sec]\nmy key = 1\nstar*name = 2\nq[0] = 3\napo's = 4\n" >odd.ini

# Each shell is given every line and writes what it offers on each, a line each.
offered_by_bash() {
    local line
    for line in "$@"; do
        # The words as bash splits them, the cursor at the end: quotes kept, "=" a
        # word of its own.
        bash --norc --noprofile -c '
            source "$1"
            line=$2 word= quote= COMP_WORDS=() apostrophe=$(printf "\047")
            for ((k = 0; k < ${#line}; k++)); do
                c=${line:k:1}
                if [[ -n $quote ]]; then
                    word+=$c
                    [[ $c == "$quote" ]] && quote=
                    continue
                fi
                case $c in
                \\) word+=$c${line:k+1:1} k=$((k + 1)) ;;
                \" | "$apostrophe") word+=$c quote=$c ;;
                " " | =)
                    [[ -n $word ]] && COMP_WORDS+=("$word")
                    [[ $c == = ]] && COMP_WORDS+=("=")
                    word= ;;
                *) word+=$c ;;
                esac
            done
            [[ -n $word || $line == *" " ]] && COMP_WORDS+=("$word")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
            _tavocrypt_cli tavocrypt-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf "%s\n" "${COMPREPLY[@]}"' bash "$completion" "$line" | sort -u | paste -sd " "
    done
}

offered_by_fish() {
    fish --no-config -c 'source $argv[1]
        for line in $argv[2..-1]
            echo (complete -C $line | string replace -r "\t.*" "" | sort -u)
        end' "$completion" "$@"
}

# zsh completes only in its line editor: drive one on a pseudo-terminal, type each
# line once the editor says it reads (zle-line-init), and catch every word that
# the completion adds until the marker typed after it.
cp "$completion" "$work/_tavocrypt-cli"
cat >"$work/capture.zsh" <<'CAPTURE'
zmodload zsh/zpty
zpty shell zsh -f -i
zpty -w shell "PROMPT= RPROMPT= ; unsetopt auto_list auto_menu; bindkey -e; fpath=($1 \$fpath); autoload -U compinit; compinit -u -D; compadd () { local -a hits; builtin compadd -A hits \"\$@\"; (( \$#hits )) && print -r -l -- \"<HIT>\"\${^hits}\"<;>\"; builtin compadd \"\$@\" }; zle -C capture complete-word _main_complete; bindkey '^I' capture; zle-line-init() { print -rn -- '<RE''ADY>' }; zle -N zle-line-init"
for typed in "${@[2,-1]}"; do
    zpty -r shell out '*<READY>*'
    # The line, Tab to complete, Ctrl-U to drop the line, and the marker.
    zpty -n -w shell "$typed"$'\t\x15'"print '<E''ND>'"$'\n'
    local -aU hits=()
    while zpty -r shell out && [[ $out != *'<END>'* ]]; do
        [[ $out == *'<HIT>'*'<;>'* ]] && hits+=(${${out##*<HIT>}%%<;>*})
    done
    print -r -- ${(o)hits}
done
zpty -d shell
CAPTURE
offered_by_zsh() {
    timeout 60 zsh -f "$work/capture.zsh" "$work" "$@"
}

# Each line and what it must offer.
cases=(
    'tavocrypt-cli ' 'decrypt edit encrypt exec get key recrypt scan set values'
    'tavocrypt-cli decrypt --' '--binary --code-page --format --help --key-file --output --utf8 --version'
    'tavocrypt-cli --key-file f recrypt --f' '--format --from-key-file'
    'tavocrypt-cli key ' 'check list new retire rotate'
    # Each key command's own options, not those of every key command.
    'tavocrypt-cli key new --' '--help --key-file --version'
    'tavocrypt-cli key retire --' '--exclude --help --key-file --name --syntax --version'
    'tavocrypt-cli values --' '--code-page --format --help --key-file --name --syntax --version'
    'tavocrypt-cli exec --e' '--env-names'
    'tavocrypt-cli encrypt --format ' 'legacy sealed sealed-only'
    'tavocrypt-cli encrypt --code-page UTF-1' 'UTF-16 UTF-16BE UTF-16LE'
    'tavocrypt-cli key retire ' "$kept_id"
    'tavocrypt-cli get app.ini ' 'database.Password database.user server.port'
    'tavocrypt-cli set --syntax ini app.ini ser' 'server.port'
    # The options with their values in one word or two; the settings file's own.
    'tavocrypt-cli get --syntax=ini app.ini ' 'database.Password database.user server.port'
    'tavocrypt-cli get -oout app.ini ser' 'server.port'
    'tavocrypt-cli get -o out app.ini ser' 'server.port'
    'tavocrypt-cli set --syntax ini app.conf ' 'database.Password database.user server.port'
    'tavocrypt-cli get --syntax=ini app.conf ser' 'server.port'
    'tavocrypt-cli get --code-page CP1252 latin.ini ' 'sec.name'
    'tavocrypt-cli get --code-page=CP1252 latin.ini ' 'sec.name'
    "tavocrypt-cli get 'my file.ini' ser" 'server.port'
    'tavocrypt-cli get my\ file.ini ser' 'server.port'
    'tavocrypt-cli get ~/home.ini ser' 'server.port'
    # After exec's FILE and COMMAND, the words are the command's.
    'tavocrypt-cli exec app.ini ls -' ''
    'tavocrypt-cli exec app.ini -- ls --e' ''
    'tavocrypt-cli exec app.ini ls --format s' ''
)
# Names that need quoting: bash and zsh are given them as the line needs them
# (inside a quote that is typed, as they are), fish quotes them itself.
case $shell in
bash | zsh)
    cases+=(
        'tavocrypt-cli get odd.ini sec.' "sec.apo\\'s sec.my\\ key sec.q\\[0\\] sec.star\\*name"
        'tavocrypt-cli get odd.ini sec.my\ ' 'sec.my\ key'
        "tavocrypt-cli get odd.ini 'sec.m" 'sec.my key'
    )
    ;;
fish)
    cases+=(
        'tavocrypt-cli get odd.ini sec.' "sec.apo's sec.my key sec.q[0] sec.star*name"
        'tavocrypt-cli get odd.ini sec.my\ ' 'sec.my key'
        "tavocrypt-cli get odd.ini 'sec.m" 'sec.my key'
    )
    ;;
esac
lines=()
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    lines+=("${cases[i]}")
done
mapfile -t offered < <("offered_by_$shell" "${lines[@]}")
failures=0
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    line=${cases[i]} expected=${cases[i + 1]} got=${offered[i / 2]-}
    if [ "$got" != "$expected" ]; then
        echo "FAILED: $shell on '$line' offers '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
done
[ $failures -eq 0 ] && echo "$shell offers what the command line takes"
exit $((failures > 0))
