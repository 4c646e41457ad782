#!/usr/bin/python3
"""Serves the built page on this machine, as `make web` does.

  serve-page.py DIRECTORY [PORT]

Python's own static server, with one addition: a file that the build also
wrote compressed (FILE.gz beside FILE) goes out as that copy, with
Content-Encoding: gzip, to a browser that takes gzip. The wasm and the
scripts travel at about a third of their size that way.
"""
import email.utils
import functools
import http.server
import os
import sys


def takes_gzip(accept_encoding):
    """Whether an Accept-Encoding header lets gzip through: named, or under
    "*", and not at q=0."""
    weights = {}
    for part in (accept_encoding or '').split(','):
        name, _, parameters = part.strip().partition(';')
        weight = parameters.replace(' ', '').lower()
        weights[name.strip().lower()] = weight not in ('q=0', 'q=0.0', 'q=0.00', 'q=0.000')
    return weights.get('gzip', weights.get('*', False))


class PageHandler(http.server.SimpleHTTPRequestHandler):
    """The standard static handler, sending FILE.gz for FILE where it can."""

    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{'.wasm': 'application/wasm', '.js': 'text/javascript',
                             '.webmanifest': 'application/manifest+json'})

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) and self.path.partition('?')[0].endswith('/'):
            path = os.path.join(path, 'index.html')
        compressed = path + '.gz'
        if not (takes_gzip(self.headers.get('Accept-Encoding')) and os.path.isfile(path)
                and os.path.isfile(compressed)):
            return super().send_head()
        file = open(compressed, 'rb')
        try:
            status = os.fstat(file.fileno())
            if self.unchanged_since_asked(status.st_mtime):
                self.send_response(http.HTTPStatus.NOT_MODIFIED)
                self.end_headers()
                file.close()
                return None
            self.send_response(http.HTTPStatus.OK)
            self.send_header('Content-Type', self.guess_type(path))
            self.send_header('Content-Encoding', 'gzip')
            self.send_header('Content-Length', str(status.st_size))
            self.send_header('Last-Modified', self.date_time_string(status.st_mtime))
            self.end_headers()
            return file
        except BaseException:
            file.close()
            raise

    def unchanged_since_asked(self, modified):
        """If-Modified-Since, as the standard handler reads it."""
        asked = self.headers.get('If-Modified-Since')
        if not asked or self.headers.get('If-None-Match'):
            return False
        try:
            since = email.utils.parsedate_to_datetime(asked)
        except (TypeError, IndexError, OverflowError, ValueError):
            return False
        return since.tzinfo is not None and int(modified) <= since.timestamp()

    def end_headers(self):
        # A cache in between must not hand the compressed copy to a browser
        # that did not ask for it.
        self.send_header('Vary', 'Accept-Encoding')
        super().end_headers()


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 8000
    handler = functools.partial(PageHandler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer(('127.0.0.1', port), handler) as server:
        print('Serving %s on http://127.0.0.1:%d/' % (sys.argv[1], port))
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
