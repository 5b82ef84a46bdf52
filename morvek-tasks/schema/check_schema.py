#!/usr/bin/python3
"""Check task-file.schema.json against the fixtures in testdata/.

Every testdata/valid/*.yaml must validate. Every testdata/invalid/*.yaml must
be rejected; it starts with a `# reason: ...` line, and may add an
`# at: <json path>` line (e.g. `# at: $.steps[0].run`) naming where the
schema must report an error, so a fixture cannot pass by failing for some
unrelated reason.

Exits 1 if the schema itself is not a valid 2020-12 schema or any fixture
does not behave as expected.
"""

import json
import pathlib
import sys

import yaml
from jsonschema import Draft202012Validator
from jsonschema.exceptions import SchemaError

HERE = pathlib.Path(__file__).resolve().parent
SCHEMA_PATH = HERE / "task-file.schema.json"
TESTDATA = HERE / "testdata"


def header(text, key):
    """Value of a leading `# key: value` comment line, or None."""
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith("#"):
            break
        name, sep, value = line[1:].partition(":")
        if sep and name.strip() == key:
            return value.strip()
    return None


def all_errors(errors):
    """Errors plus the sub-errors of anyOf/oneOf branches."""
    for error in errors:
        yield error
        yield from all_errors(error.context)


def check_valid(validator, data):
    errors = sorted(validator.iter_errors(data), key=lambda e: e.json_path)
    if errors:
        return "rejected: " + "; ".join(
            f"{e.json_path}: {e.message}" for e in errors)
    return None


def check_invalid(validator, data, text):
    first = text.splitlines()[0] if text else ""
    reason = first.partition("# reason:")[2].strip()
    if not first.startswith("# reason:") or not reason:
        return "first line must be '# reason: ...'"
    errors = list(validator.iter_errors(data))
    if not errors:
        return f"accepted, expected rejection ({reason})"
    at = header(text, "at")
    if at is not None:
        paths = {e.json_path for e in all_errors(errors)}
        if at not in paths:
            return (f"no error at {at} ({reason}); errors at: "
                    + ", ".join(sorted(paths)))
    return None


def main():
    try:
        schema = json.loads(SCHEMA_PATH.read_text(encoding="utf-8"))
        Draft202012Validator.check_schema(schema)
    except (OSError, ValueError, SchemaError) as exc:
        print(f"FAIL {SCHEMA_PATH.name}: {exc}")
        print("0 passed, 1 failed")
        return 1
    validator = Draft202012Validator(schema)

    passed = failed = 0
    for kind in ("valid", "invalid"):
        fixtures = sorted((TESTDATA / kind).glob("*.yaml"))
        if not fixtures:
            print(f"FAIL {kind}/: no fixtures found")
            failed += 1
        for path in fixtures:
            label = f"{kind}/{path.name}"
            text = path.read_text(encoding="utf-8")
            try:
                data = yaml.safe_load(text)
            except yaml.YAMLError as exc:
                problem = f"not valid YAML: {exc}"
            else:
                if kind == "valid":
                    problem = check_valid(validator, data)
                else:
                    problem = check_invalid(validator, data, text)
            if problem:
                print(f"FAIL {label}: {problem}")
                failed += 1
            else:
                print(f"ok   {label}")
                passed += 1

    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
