#!/usr/bin/python3
"""Serves the built page, on this machine only as `make web` does, or to
other machines.

  serve-page.py DIRECTORY [PORT] [--listen ADDRESS] [--cert FILE --key FILE]

Python's own static server, with one addition: a file that the build also
wrote compressed (FILE.gz beside FILE) goes out as that copy, with
Content-Encoding: gzip, to a browser that takes gzip. The wasm and the
scripts travel at about a third of their size that way.

--listen 0.0.0.0 takes every interface (127.0.0.1 by default); --cert and
--key (PEM, such as those of `make server PUBLIC=1`) serve it over HTTPS,
which a page needs to reach the server over wss:// without the browser's
complaint of mixed content. Any other web server will do as well: the page
is plain files.
"""
import email.utils
import functools
import http.server
import os
import ssl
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


def page_server(directory, listen='127.0.0.1', port=8000, cert=None, key=None,
                handler=PageHandler):
    """A threading server of DIRECTORY, over HTTPS when given a certificate;
    its address as a browser would type it."""
    server = http.server.ThreadingHTTPServer((listen, port),
                                             functools.partial(handler, directory=directory))
    scheme = 'http'
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = 'https'
    host = '127.0.0.1' if listen in ('0.0.0.0', '') else listen
    return server, '%s://%s:%d/' % (scheme, host, server.server_address[1])


def main():
    words, settings = [], {'--listen': '127.0.0.1', '--cert': None, '--key': None}
    arguments = iter(sys.argv[1:])
    for word in arguments:
        if word in settings:
            settings[word] = next(arguments, None)
        else:
            words.append(word)
    if (len(words) not in (1, 2) or settings['--listen'] is None or
            bool(settings['--cert']) != bool(settings['--key'])):
        print(__doc__, file=sys.stderr)
        return 2
    port = int(words[1]) if len(words) == 2 else 8000
    server, address = page_server(words[0], settings['--listen'], port, settings['--cert'],
                                  settings['--key'])
    with server:
        where = 'every interface' if settings['--listen'] == '0.0.0.0' else 'this machine'
        print('Serving %s on %s (%s)' % (words[0], address, where))
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
