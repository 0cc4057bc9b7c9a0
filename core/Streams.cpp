/*
 * Three stream helpers. The first is a file stream that waits until first use to open its file.
 * The second is a memory stream that owns its bytes and refuses negative seeks. The third is a
 * text buffer guarded by a mutex, where every replacement puts the write position back at the end
 * so that later writes append.
 */
#include "core/Streams.hpp"

// LazyFileInputStream

void LazyFileInputStream::setFileName(std::string path)
{
    pendingPath = std::move(path);
}

void LazyFileInputStream::openPending()
{
    if (pendingPath.empty())
        return;
    // One attempt per setFileName: a failed open leaves the stream answering -1.
    sf::FileInputStream::open(pendingPath);
    pendingPath.clear();
}

sf::Int64 LazyFileInputStream::read(void* data, sf::Int64 size)
{
    openPending();
    return sf::FileInputStream::read(data, size);
}

sf::Int64 LazyFileInputStream::seek(sf::Int64 position)
{
    openPending();
    return sf::FileInputStream::seek(position);
}

sf::Int64 LazyFileInputStream::tell()
{
    openPending();
    return sf::FileInputStream::tell();
}

sf::Int64 LazyFileInputStream::getSize()
{
    openPending();
    return sf::FileInputStream::getSize();
}

// OwningMemoryStream

OwningMemoryStream::OwningMemoryStream(std::vector<std::uint8_t> bytes) : buffer(std::move(bytes))
{
    // An empty vector is opened as null, so the base stream has no storage and every operation
    // answers -1.
    open(buffer.empty() ? nullptr : buffer.data(), buffer.size());
}

sf::Int64 OwningMemoryStream::seek(sf::Int64 position)
{
    // The base stream would take a negative offset and later copy from before the buffer.
    if (position < 0)
        return -1;
    return sf::MemoryInputStream::seek(position);
}

// LockedStringStream

std::string LockedStringStream::getText() const
{
    std::lock_guard lock(mutex);
    return stream.str();
}

void LockedStringStream::setText(const std::string& text)
{
    std::lock_guard lock(mutex);
    stream.str(text);
    // str() leaves the put position at the start, so without this the next write would overwrite
    // the new text instead of appending to it.
    stream.seekp(0, std::ios::end);
}

std::string LockedStringStream::exchangeText(const std::string& text)
{
    std::lock_guard lock(mutex);
    // Reading and replacing happen under one lock, so no write can land between them and be lost.
    std::string old = stream.str();
    stream.str(text);
    stream.seekp(0, std::ios::end);
    return old;
}

void LockedStringStream::clearErrorState()
{
    std::lock_guard lock(mutex);
    stream.clear();
}

void LockedStringStream::write(const std::string& text)
{
    std::lock_guard lock(mutex);
    stream << text;
}
