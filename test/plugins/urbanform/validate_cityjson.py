#!/usr/bin/python3
"""Validates a CityJSON file against a published CityJSON schema; prints the errors and exits 1 on any."""
import json
import sys

import jsonschema


def main():
    schema_path, document_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    with open(document_path, encoding="utf-8") as document_file:
        document = json.load(document_file)
    errors = sorted(jsonschema.Draft7Validator(schema).iter_errors(document), key=lambda e: list(e.path))
    for error in errors[:10]:
        print("/".join(str(p) for p in error.path), error.message[:300])
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
