#!/usr/bin/python3
"""Validates every line of JSON lines files against zqdump's schema.

  validate_jsonl.py SCHEMA FILE...

Prints the first failing line of each file with the reason; exits 1 when a
line fails, 2 when the schema itself is not a valid draft-07 schema.
"""
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1]) as f:
        schema = json.load(f)
    try:
        jsonschema.Draft7Validator.check_schema(schema)
    except jsonschema.SchemaError as error:
        print("the schema is not valid: %s" % error.message)
        return 2
    validator = jsonschema.Draft7Validator(schema)
    failed = False
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                errors = sorted(validator.iter_errors(json.loads(line)), key=lambda e: e.path)
                if errors:
                    best = jsonschema.exceptions.best_match(errors)
                    print("%s:%d: %s (at %s)" % (path, number, best.message,
                                                  "/".join(str(p) for p in best.path)))
                    failed = True
                    break
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
