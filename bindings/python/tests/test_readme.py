"""Every example of the README's "Command line" and "Python" sections gives
the output the README shows."""

import doctest
import os
import subprocess
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[3] / "README.md"


def section(title: str) -> str:
    text = README.read_text()
    start = text.index(f"## {title}\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def blocks(text: str, language: str) -> list[str]:
    parts = text.split(f"```{language}\n")[1:]
    return [part.split("```", 1)[0] for part in parts]


def tool_environment() -> dict[str, str]:
    tool = os.environ.get("DECRYPTDLL_TOOL")
    if not tool:
        pytest.skip("DECRYPTDLL_TOOL (the decryptdll program) is not set; ctest sets it")
    return dict(os.environ, PATH=str(Path(tool).parent) + os.pathsep + os.environ["PATH"])


def console_examples() -> list[tuple[str, str]]:
    examples = []
    for block in blocks(section("Command line"), "console"):
        command, output = None, []
        for line in block.splitlines():
            if line.startswith("$ "):
                if command is not None:
                    examples.append((command, "\n".join(output)))
                command, output = line[2:], []
            else:
                output.append(line)
        if command is not None:
            examples.append((command, "\n".join(output)))
    return examples


def test_the_command_line_section_has_examples():
    commands = [command for command, _ in console_examples()]
    assert len(commands) >= 12
    for needed in ("ipek", "key", "pin", "pin-block", "ksn next", "batch"):
        assert any(f"decryptdll {needed} " in command for command in commands), needed


@pytest.mark.parametrize("command,output", console_examples())
def test_command_line_example(command, output):
    run = subprocess.run(["bash", "-c", command], env=tool_environment(), capture_output=True,
                         text=True)
    assert run.stdout.rstrip("\n") == output, run.stderr


def test_python_examples():
    environment = tool_environment()
    examples = "".join(blocks(section("Python"), "pycon"))
    assert examples.count(">>>") >= 10
    test = doctest.DocTestParser().get_doctest(examples, {}, "README Python", str(README), 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    saved = os.environ["PATH"]
    os.environ["PATH"] = environment["PATH"]
    try:
        runner.run(test)
    finally:
        os.environ["PATH"] = saved
        import decryptdll

        decryptdll.set_message_handler(None)
    assert runner.failures == 0 and runner.tries >= 10
