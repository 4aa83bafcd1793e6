#!/usr/bin/env python3
"""Reads brindle-cli's table of subcommands and options from its own --help texts.

  cli_table.py BRINDLE_CLI --bash FILE --zsh FILE    write the shell completions
  cli_table.py BRINDLE_CLI --check-manual FILE.md    check that the manual page's source
                                                     documents exactly what the program accepts

The help texts are the one list of what brindle-cli accepts, so the completions are made from
them at build time and the manual is checked against them, instead of a second copy that would
drift.
"""

import argparse
import re
import subprocess
import sys

COMMAND_LINE = re.compile(r"^  ([a-z][a-z-]*) +(\S.*)$")
OPTION_LINE = re.compile(r"^  (--[a-z][a-z-]*)(?: ([A-Z][A-Z_]*))? {2,}(\S.*)$")
USAGE_LINE = re.compile(r"^Usage: brindle-cli ([a-z][a-z-]*) (.*)$")

# What a value or an argument names, by its placeholder: what the shell offers for it.
FILES, FOLDERS, HOSTS, NOTHING = "files", "folders", "hosts", "nothing"


def kind_of(placeholder):
    if "FILE" in placeholder:
        return FILES
    if "FOLDER" in placeholder or "DIR" in placeholder:
        return FOLDERS
    if "HOST" in placeholder:
        return HOSTS
    return NOTHING


class Option:
    def __init__(self, name, placeholder, summary):
        self.name, self.placeholder, self.summary = name, placeholder, summary


class Command:
    def __init__(self, name, summary):
        self.name, self.summary = name, summary
        self.options = []  # without --help, which every command takes
        self.arguments = []  # the placeholders of the arguments, in order
        self.repeats = False  # whether the last argument may be given again


def help_text(program, *args):
    run = subprocess.run([program, *args, "--help"], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        sys.exit(f"{program} {' '.join(args)} --help failed with {run.returncode}: {run.stderr}")
    return run.stdout.splitlines()


def short_summary(text):
    """The first clause of an option's first help line."""
    return re.split(r"[,;:(]", text)[0].strip()


def read_table(program):
    lines = help_text(program)
    start = lines.index("Commands:") + 1
    commands = []
    for line in lines[start:]:
        match = COMMAND_LINE.match(line)
        if match:
            commands.append(Command(match.group(1), match.group(2)))
    if not commands:
        sys.exit(f"{program} --help lists no commands")
    for command in commands:
        lines = help_text(program, command.name)
        usage = USAGE_LINE.match(lines[0])
        if not usage or usage.group(1) != command.name:
            sys.exit(f"brindle-cli {command.name} --help does not start with its usage line")
        # The first usage line names the arguments: the words outside brackets that are not
        # the values of options, and a last one in brackets with "...".
        words = re.sub(r"\[--?[a-z][^]]*\]|\[OPTIONS\]", "", usage.group(2)).split()
        for word in words:
            if word.startswith("[") and word.endswith("]"):
                word = word[1:-1]
            command.repeats = word.endswith("...")
            command.arguments.append(word.removesuffix("..."))
        options = False
        for line in lines[1:]:
            if line == "Options:":
                options = True
                continue
            if options and line and not line.startswith(" "):
                options = False
            match = OPTION_LINE.match(line) if options else None
            if match and match.group(1) != "--help":
                command.options.append(
                    Option(match.group(1), match.group(2), short_summary(match.group(3))))
    return commands


def shell_words(words):
    return " ".join(words)


def bash_completion(commands):
    """A completion function that needs nothing but bash itself."""
    out = [
        "# bash completion for brindle-cli, made from its --help texts at build time.",
        "_brindle_cli_offer() {",
        '    case $1 in',
        f'        {FILES}) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$2")) ;;',
        f'        {FOLDERS}) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$2")) ;;',
        f'        {HOSTS}) COMPREPLY=($(compgen -A hostname -- "$2")) ;;',
        "        *) COMPREPLY=() ;;",
        "    esac",
        "}",
        "",
        "_brindle_cli() {",
        "    local cur=${COMP_WORDS[COMP_CWORD]}",
        "    if ((COMP_CWORD == 1)); then",
        "        COMPREPLY=($(compgen -W '" + shell_words([c.name for c in commands] + ["--help"])
        + "' -- \"$cur\"))",
        "        return",
        "    fi",
        "    # options: every option; values: each option that takes a value and what it names;",
        "    # arguments: what each argument names, the last one again when it repeats.",
        "    local options values arguments repeats",
        "    case ${COMP_WORDS[1]} in",
    ]
    for c in commands:
        values = [f"{o.name}={kind_of(o.placeholder)}" for o in c.options if o.placeholder]
        out += [
            f"        {c.name})",
            f"            options='{shell_words([o.name for o in c.options] + ['--help'])}'",
            f"            values='{shell_words(values)}'",
            f"            arguments='{shell_words(kind_of(a) for a in c.arguments)}'",
            f"            repeats={1 if c.repeats else 0} ;;",
        ]
    out += [
        "        *) return ;;",
        "    esac",
        "    # The value of an option, given as --NAME VALUE or --NAME=VALUE (bash splits at =).",
        "    local i option=",
        "    if ((COMP_CWORD >= 3)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == = ]]; then",
        "        option=${COMP_WORDS[COMP_CWORD - 2]}",
        "    elif [[ $cur == = ]]; then",
        "        option=${COMP_WORDS[COMP_CWORD - 1]}",
        "        cur=",
        "    else",
        "        option=${COMP_WORDS[COMP_CWORD - 1]}",
        "    fi",
        "    for i in $values; do",
        '        if [[ ${i%%=*} == "$option" ]]; then',
        '            _brindle_cli_offer "${i#*=}" "$cur"',
        "            return",
        "        fi",
        "    done",
        "    if [[ $cur == -* ]]; then",
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))",
        "        return",
        "    fi",
        "    # Which argument this is: the words so far that are neither options nor their values.",
        "    local count=0 word skip=0",
        "    for ((i = 2; i < COMP_CWORD; i++)); do",
        "        word=${COMP_WORDS[i]}",
        "        if ((skip)); then",
        "            skip=0",
        "        elif [[ $word == = ]]; then",
        "            skip=1",
        "        elif [[ $word == -* ]]; then",
        '            [[ " $values " == *" $word="* ]] && skip=1',
        "        else",
        "            ((count++))",
        "        fi",
        "    done",
        "    local kinds=($arguments)",
        "    if ((count >= ${#kinds[@]})); then",
        "        ((repeats && ${#kinds[@]})) || return",
        "        count=$((${#kinds[@]} - 1))",
        "    fi",
        '    _brindle_cli_offer "${kinds[count]}" "$cur"',
        "}",
        "complete -F _brindle_cli brindle-cli",
    ]
    return "\n".join(out) + "\n"


def zsh_quote(text, brackets=True):
    text = text.replace("'", "'\\''").replace(":", "\\:")
    return text.replace("[", "\\[").replace("]", "\\]") if brackets else text


ZSH_ACTIONS = {FILES: "_files", FOLDERS: "_files -/", HOSTS: "_hosts", NOTHING: " "}


def zsh_completion(commands):
    out = [
        "#compdef brindle-cli",
        "# zsh completion for brindle-cli, made from its --help texts at build time.",
        "",
        "local curcontext=$curcontext state line",
        "local -a commands=(",
    ]
    out += [f"  '{c.name}:{zsh_quote(c.summary)}'" for c in commands]
    out += [
        ")",
        "_arguments -C '(- *)'{-h,--help}'[show the usage text]' \\",
        "  '1:command:->command' '*::argument:->argument'",
        "case $state in",
        "  command) _describe -t commands command commands ;;",
        "  argument)",
        "    case $words[1] in",
    ]
    for c in commands:
        specs = ["'(- *)'{-h,--help}'[show the usage text]'"]
        for o in c.options:
            if o.placeholder:
                action = ZSH_ACTIONS[kind_of(o.placeholder)]
                specs.append(f"'{o.name}=[{zsh_quote(o.summary)}]:{o.placeholder}:{action}'")
            else:
                specs.append(f"'{o.name}[{zsh_quote(o.summary)}]'")
        for i, a in enumerate(c.arguments, 1):
            position = "*" if c.repeats and i == len(c.arguments) else str(i)
            specs.append(f"'{position}:{zsh_quote(a, False)}:{ZSH_ACTIONS[kind_of(a)]}'")
        out.append(f"      {c.name}) _arguments " + " \\\n          ".join(specs) + " ;;")
    out += ["    esac ;;", "esac", ""]
    return "\n".join(out)


def check_manual(commands, path):
    """Each command is a '## brindle-cli NAME' section whose option terms ('**--NAME**' at the
    start of a line) are exactly the command's options, and --help is documented once."""
    problems = []
    sections, current = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            heading = re.match(r"^#+ ", line)
            if heading:
                match = re.match(r"^## \**brindle-cli\** \**([a-z][a-z-]*)", line)
                current = match.group(1) if match else None
                if current:
                    sections[current] = []
            elif current:
                term = re.match(r"^\*\*(--[a-z][a-z-]*)\*\*", line)
                if term:
                    sections[current].append(term.group(1))
        f.seek(0)
        text = f.read()
    if not re.search(r"^\*\*-h\*\*, \*\*--help\*\*", text, re.MULTILINE):
        problems.append("--help and -h are not documented")
    for c in commands:
        if c.name not in sections:
            problems.append(f"the command {c.name} has no section '## brindle-cli {c.name}'")
            continue
        documented = sections.pop(c.name)
        for o in c.options:
            if o.name not in documented:
                problems.append(f"{c.name} {o.name} is accepted but not documented")
        for name in documented:
            if name not in [o.name for o in c.options]:
                problems.append(f"{c.name} {name} is documented but not accepted")
    for name in sections:
        problems.append(f"the command {name} is documented but brindle-cli has none of that name")
    for p in problems:
        print(f"{path}: {p} (see brindle-cli --help)", file=sys.stderr)
    return not problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--bash")
    parser.add_argument("--zsh")
    parser.add_argument("--check-manual")
    args = parser.parse_args()
    commands = read_table(args.program)
    for path, text in ((args.bash, bash_completion), (args.zsh, zsh_completion)):
        if path:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text(commands))
    if args.check_manual and not check_manual(commands, args.check_manual):
        sys.exit(1)


if __name__ == "__main__":
    main()
